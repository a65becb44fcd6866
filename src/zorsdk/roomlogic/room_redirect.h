#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "keel/sync.h"
#include "keel/timer.h"
#include "keel/weak_ref.h"
#include "zorsdk/commands/av_state.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/members/entry_handler.h"
#include "zorsdk/members/quit_handler.h"
#include "zorsdk/roomlogic/room_log_counts.h"
#include "zorsdk/roomlogic/room_logic.h"
#include "zorsdk/roomlogic/saved_views.h"

namespace veltro {

// What a redirect tells the holder of the two rooms. Main thread.
class IRedirectOwner : public virtual CRefCountSafe {
 public:
  // The new room carries the call from now on; the origin is left a little later.
  virtual void OnRedirectSucceeded() = 0;
  // Each redirect that is not abandoned ends with one of these: the origin, or the new room, has been left.
  virtual void OnOriginLeft() = 0;
  virtual void OnRedirectFailed(RedirectStatus status) = 0;
};

// One attempt to move a call to other servers while it goes on:
//
//   kEntering -> kAwaitingVideoState -> kLeavingOrigin -> kOver
//       |                 |
//       +-----------------+-----------> kGivingUp ------> kOver
//
// The main thread runs it, where the results of its commands arrive. What happens elsewhere is posted there, and finds
// nothing to do once its phase has passed.
class CRoomRedirect final : public CRefCountSafe {
 public:
  // Its lines are told through the call's `counts`, as a server may order redirects without end.
  CRoomRedirect(WeakRef<IRedirectOwner> owner, WeakRef<IRoomSession> session, CScopePtr<CZorRoomLogic> origin,
                CScopePtr<CZorRoomLogic> room,
                std::shared_ptr<RoomLogCounts> counts = std::make_shared<RoomLogCounts>());

  // Without an option it fails as a request that could not be sent.
  void Start(const std::optional<tagZorAbilityOption>& option);

  const WeakRef<CRoomRedirect>& weak() const { return weak_.ref(); }

  // Whether it is too late to turn back. Any thread.
  bool succeeded() const { return phase_ == Phase::kLeavingOrigin; }
  // Whether it can still go either way.
  bool undecided() const { return phase_ == Phase::kEntering || phase_ == Phase::kAwaitingVideoState; }

  // Leaves the new room and then reports `status`. Only an undecided redirect does.
  void RoomRedirectError(RedirectStatus status);

  // Stops where it is and reports nothing more. Any thread.
  void Abandon();

  // Events of the new room.
  void OnEntered();
  void OnUserVideoState(const UserList& senders);
  // Any thread. A list that waits for the main thread is replaced by a later one, so that a room that sends them
  // without end queues one call.
  void PostUserVideoState(const UserList& senders);

  // Results of its commands.
  void OnRoomRequestCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id,
                             bool new_room, uint32_t);
  void OnRoomQuitCallback(EZORCALLBACK_RESULT, const tagCsCmdDataReply*, uint32_t);
  void OnChangeAVStateCallback(EZORCALLBACK_RESULT, const tagCsCmdDataReply*, uint32_t, uint32_t);

 private:
  enum class Phase { kEntering, kAwaitingVideoState, kLeavingOrigin, kGivingUp, kOver };
  enum TimerId : uint32_t {
    kSwapTimer = 1,
    kErrorTimer = 2,
    kQuitOriginTimer = 3,
    kMainViewTimer = 4,
    kGiveUpTimer = 5
  };

  void Request_AsyncFire(tagZorAbilityOption option);
  void OnRequestSucceeded();
  void ReplayAVState();
  bool ReplayViews(const UserList& senders);
  void RoomRedirectSuccess(kl::Milliseconds wait);
  void Leave(CZorRoomLogic& room);
  void OnLeft();
  void OnTimer(uint32_t id);
  void TakeUserVideoState();

  const WeakRef<IRedirectOwner> owner_;
  const WeakRef<IRoomSession> session_;
  const CScopePtr<CZorRoomLogic> origin_;
  const CScopePtr<CZorRoomLogic> room_;
  const std::shared_ptr<RoomLogCounts> counts_;

  std::atomic<Phase> phase_ = Phase::kEntering;
  RedirectStatus error_ = kRedirectSucceeded;
  std::optional<uint32_t> replayed_av_state_;
  ViewRequest kept_main_views_;
  kl::Guarded<std::optional<UserList>> waiting_senders_;  // posted, and not yet taken

  CZorWorkTaskHelper work_task_;
  WeakOwner<CRoomRedirect> weak_{this};
  CKLRefSinkPtr<CZorRoomRequestCallback<CRoomRedirect>> request_callback_{this};
  CKLRefSinkPtr<CZorRoomQuitCallback<CRoomRedirect>> quit_callback_{this};
  CKLRefSinkPtr<CZorChangeAVStateCallback<CRoomRedirect>> av_state_callback_{this};
  CKLTimer timer_;
};

}  // namespace veltro
