// The room as the handlers and jobs below it see it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "keel/ref_count.h"
#include "zorsdk/records/network_addr.h"
#include "zorsdk/records/user_info.h"

namespace veltro {

class CRoomStateHandler;

using UserList = std::vector<tagZorUserInfo>;

enum RoomState : uint32_t {
  kRoomNone = 0,
  kRoomRequesting = 1,
  kRoomAccepting = 2,
  kRoomEntered = 3,
  kRoomQuitting = 4,
  kRoomTestingSpeed = 5,
};

// Called from the main thread and the work thread, never with a lock held.
class ICoreRoomLogic : public virtual CRefCountSafe {
 public:
  virtual RoomState GetRoomState() const = 0;
  // Tests and sets in one step, so that a handler cannot undo what another thread has just decided. False, and nothing
  // changes, unless the state was `from`.
  virtual bool ChangeRoomState(RoomState from, RoomState to) = 0;
  // Stops telling `handler` of the channel. Nothing happens when another handler has taken its place.
  virtual void DropStateHandler(const CRoomStateHandler& handler) = 0;

  virtual std::optional<tagNetworkAddr> GetCurrentServer() const = 0;
  // Puts a processor for the next server behind the processor proxy, not yet connected. False when no server is left.
  virtual bool ConnectNextServer() = 0;
  // The connection closed between the server's consent and the room's entry. Acts only on an entered room.
  virtual void OnConnectionLost() = 0;

  virtual void ResetUserList(std::span<const tagUserInfo> users) = 0;
  virtual UserList GetUserList() const = 0;

  // The speed test `key` is over; its callback is called next.
  virtual void TestSpeed_OnCallback(int32_t key) = 0;
};

}  // namespace veltro
