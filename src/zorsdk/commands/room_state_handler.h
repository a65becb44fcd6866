#pragma once

#include <utility>

#include "keel/weak_ref.h"
#include "zorsdk/commands/core_room_logic.h"
#include "zorsdk/transport/cs_processor.h"

namespace veltro {

// An exchange with the server that moves the room's state, and so has to hear of the connection. The room holds it;
// dropping it cancels it without a callback.
class CRoomStateHandler : public CRefCountSafe {
 public:
  // On the work thread. What follows from a closed connection happens later, on the main thread.
  virtual void OnCsStateChanged(CsState old_state, CsState new_state) = 0;

 protected:
  explicit CRoomStateHandler(WeakRef<ICoreRoomLogic> room) : room_(std::move(room)) {}

  // Empty once the room has gone.
  CScopePtr<ICoreRoomLogic> GetRoomLogic() const { return room_->GetHost(); }

 private:
  const WeakRef<ICoreRoomLogic> room_;
};

}  // namespace veltro
