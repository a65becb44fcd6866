#pragma once

#include <utility>

#include "base/bind.h"
#include "keel/sync.h"
#include "zorsdk/roomlogic/room_logic_api.h"
#include "zorsdk/roomlogic/room_sink.h"

namespace veltro {

// How a room logic and its collaborators speak to the room sink. Any thread.
class CRoomEvents {
 public:
  CRoomEvents(IZorRoomLogic* room, IZorRoomSink* sink) : room_(room), weak_room_(room), sink_(sink) {}

  // False once the sink has been dropped.
  template <class Event, class... Args>
  bool Raise(Event event, Args&&... args) const {
    const CScopePtr<IZorRoomSink> sink = sink_.Get();
    if (sink) (sink->*event)(room_, std::forward<Args>(args)...);
    return sink != nullptr;
  }

  // Wraps a timer's tick so that it holds the room logic: whoever hears an event may let go of the last reference.
  template <class Tick>
  auto HoldingRoom(Tick tick) const {
    return base::Bind(weak_room_, std::move(tick));
  }

  const IZorRoomLogic& room() const { return *room_; }
  void DropSink() { sink_.Set(nullptr); }

 private:
  IZorRoomLogic* const room_;
  WeakOwner<IZorRoomLogic> weak_room_;
  kl::Guarded<CScopePtr<IZorRoomSink>> sink_;
};

}  // namespace veltro
