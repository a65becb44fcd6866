// Leaving a room.
#pragma once

#include <cstdint>

#include "zorsdk/commands/room_exchange.h"
#include "zorsdk/commands/room_quit.h"

namespace veltro {

class IZorRoomQuitCallback : public CRefCountSafe {
 public:
  // On the main thread. The room has been left, whatever the result.
  virtual void OnRoomQuitCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id) = 0;
};

template <class Host>
struct CZorRoomQuitCallback final : CKLRefSink<IZorRoomQuitCallback, Host> {
  void OnRoomQuitCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id) override {
    this->Forward(&Host::OnRoomQuitCallback, result, reply, room_id);
  }
};

// Takes the room from kRoomAccepting or kRoomEntered through kRoomQuitting to kRoomNone. Any thread.
class CRoomQuitHandler final : public CRoomExchangeT<Cs0x11_0x12::CCmdCodec, IZorRoomQuitCallback> {
 public:
  CRoomQuitHandler(WeakRef<ICoreRoomLogic> room, WeakRef<IZorCsProcessor> processor, CScopePtr<tagRoomInfo> room_info);

  // Once per handler, which must be the room's state handler by then. False, with no callback to come, when the room is
  // in another state or not connected.
  bool Quit(uint32_t reason, IZorRoomQuitCallback* callback);

 private:
  void OnOutcome(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override;

  const CScopePtr<tagRoomInfo> room_info_;
};

}  // namespace veltro
