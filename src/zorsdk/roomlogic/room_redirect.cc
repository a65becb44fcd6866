/*
 * Moves a call from the origin room to a second one without a gap. It enters the new room, waits
 * there for the members' video state, repeats the client's AV state and views, and only then quits
 * the origin and has the owner swap the rooms; a failure quits the new room instead. `phase_`
 * tells how far this has got, and callbacks and timers check it, since they may arrive after the
 * outcome is settled. Both outcomes pass through Leave and OnLeft, and the timer set there gives
 * the owner the final word.
 */
#include "zorsdk/roomlogic/room_redirect.h"

#include <utility>

#include "base/log.h"
#include "base/log_repeats.h"
#include "base/posted_call.h"

// Each redirect says the same: the first is told whole, and the repeats of later ones now and then.
#define REDIRECT_LOG(...) ZOR_LOG_EACH(counts_->redirects, __VA_ARGS__)

namespace veltro {
namespace {

// Lets a room's last packets drain.
constexpr kl::Milliseconds kGrace = 100ms;
// The origin keeps delivering the members' video until the new room can be expected to.
constexpr kl::Milliseconds kVideoOverlap = 20000ms;
// A room takes one view request at a time.
constexpr kl::Milliseconds kMainViewDelay = 500ms;
// A new room that never pushes its video state would double the call's traffic, and block later redirects, for good.
constexpr kl::Milliseconds kVideoStatePatience = 60s;

constexpr uint32_t kAudioCheckIntervalMs = 500;
constexpr uint32_t kAudioCheckCount = 3;
// Sent with both quits, the origin's after a success and the new room's after a failure.
constexpr uint32_t kQuitReason = 0;

}  // namespace

// The timer's function only posts to the main thread, so OnTimer can still arrive after KillTimer.
// It holds a weak reference, so a pending timer does not keep the redirect alive.
CRoomRedirect::CRoomRedirect(WeakRef<IRedirectOwner> owner, WeakRef<IRoomSession> session,
                             CScopePtr<CZorRoomLogic> origin, CScopePtr<CZorRoomLogic> room,
                             std::shared_ptr<RoomLogCounts> counts)
    : owner_(std::move(owner)),
      session_(std::move(session)),
      origin_(std::move(origin)),
      room_(std::move(room)),
      counts_(std::move(counts)),
      timer_(work_task_.get(), [weak = weak_.ref()](uint32_t id) { PostToMain(weak, &CRoomRedirect::OnTimer, id); }) {}

void CRoomRedirect::Start(const std::optional<tagZorAbilityOption>& option) {
  room_->SetUserInfoFetch(0, 0);  // the origin keeps the member list until the swap
  // The owner does not hear of this failure at once: the error goes through Leave and reaches it
  // from kErrorTimer.
  if (!option) return RoomRedirectError(kRedirectTimedOut);

  REDIRECT_LOG("room_redirect request");
  // Set before the hop to the work task, because Request expects this state and Request_AsyncFire
  // takes any other to mean that the entry is off.
  room_->SetRoomState(kRoomRequesting);
  RunOn(work_task_, weak_, &CRoomRedirect::Request_AsyncFire, *option);
}

// Tells the owner nothing and quits neither room. The phase is needed besides the kill, as it
// stops the quit callbacks and timer calls that are already on their way.
void CRoomRedirect::Abandon() {
  phase_ = Phase::kOver;
  timer_.KillTimer(CKLTimer::kAllTimers);
}

void CRoomRedirect::Request_AsyncFire(tagZorAbilityOption option) {
  if (room_->GetRoomState() != kRoomRequesting) return;

  const auto session = session_->GetHost();
  if (session && session->FillMediaLimits(option) && room_->Request(session->IsPBMode(), option, request_callback_)) {
    return;
  }
  // Request gives no callback when it returns false, so a made-up timeout takes its place. The
  // same path serves a session that is gone or cannot fill the limits.
  PostToMain(weak_, &CRoomRedirect::OnRoomRequestCallback, EZORCALLBACK_TIMEOUT, nullptr, 0U, false, 0U);
}

void CRoomRedirect::OnEntered() {
  if (const auto session = session_->GetHost()) {
    // A slow enumeration may outlast this object, and the room needs its hello all the same.
    session->EnumVideoDevices(base::Bind(room_->weak(), [room = room_.get(), counts = counts_] {
      // The macro REDIRECT_LOG would need `counts_` of this object, so the lambda carries its own
      // copy of the pointer.
      ZOR_LOG_EACH(counts->redirects, "room-redirect start hello");
      room->StartHello();
    }));
  }
  REDIRECT_LOG("room-redirect connected");
}

void CRoomRedirect::OnRoomRequestCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id,
                                          bool new_room, uint32_t) {
  // Without a reply the code is 1, so a success that brings none is not taken for an entry: it
  // falls through to kRedirectRefused.
  const int32_t code = reply ? static_cast<int32_t>(reply->nRetCode) : 1;
  REDIRECT_LOG("room-redirect request call back roomid = %u eresult = %d retcode = %d bnewroom = %d msg = \"%s\"",
               room_id, result, code, new_room, reply ? reply->strRetMsg.c_str() : "");
  if (phase_ != Phase::kEntering) return;

  if (result == EZORCALLBACK_SUCCESS && code == 0) return OnRequestSucceeded();
  if (result == EZORCALLBACK_TIMEOUT) {
    REDIRECT_LOG("room-redirect request time out");
    return RoomRedirectError(kRedirectTimedOut);
  }
  REDIRECT_LOG("%s", result == EZORCALLBACK_FAIL ? "room-redirect callback fail" : "room-redirect request anou err");
  RoomRedirectError(kRedirectRefused);
}

void CRoomRedirect::OnRequestSucceeded() {
  phase_ = Phase::kAwaitingVideoState;
  // Nothing kills this timer on success. If the video state comes after 50 s and the overlap lasts
  // until 70 s, it fires at 60 s, and RoomRedirectError ignores it because the outcome is settled.
  timer_.SetTimer(kVideoStatePatience, kGiveUpTimer, CKLTimer::kOnce);
  if (const auto session = session_->GetHost()) session->StartAudioCheck(kAudioCheckIntervalMs, kAudioCheckCount);
  ReplayAVState();
  room_->EnableUDTV2(true);
  REDIRECT_LOG("room-redirect request success");
}

// The client goes on asking the origin until it hears of the success, so its wish may change after the first replay. It
// has had its own answer from the origin, and gets none from here.
void CRoomRedirect::ReplayAVState() {
  const uint32_t state = origin_->GetLastAVStateRequest();
  if (state == replayed_av_state_) return;
  REDIRECT_LOG("Redirect Room Change AVState");
  // Noted only once sent, so a replay that could not go out is tried again when the video state
  // arrives.
  if (room_->ReplayAVState(state, av_state_callback_)) replayed_av_state_ = state;
}

void CRoomRedirect::OnChangeAVStateCallback(EZORCALLBACK_RESULT, const tagCsCmdDataReply*, uint32_t, uint32_t) {
  REDIRECT_LOG("Redirect Room Change AV StateCallback");
}

void CRoomRedirect::OnUserVideoState(const UserList& senders) {
  // The first video state decides the redirect; later ones find another phase and are dropped.
  if (phase_ != Phase::kAwaitingVideoState) return;
  REDIRECT_LOG("Room Redirect RequestView bRequested[%u]", 1U);
  ReplayAVState();
  RoomRedirectSuccess(ReplayViews(senders) ? kVideoOverlap : kGrace);
}

void CRoomRedirect::PostUserVideoState(const UserList& senders) {
  // A one-place mailbox that keeps the newest list. If A and then B come before the main thread
  // gets to run, A posts the call, B replaces A without a second post, and only B is handled. An
  // empty list still counts as waiting, since the optional holds a value.
  const bool queued = waiting_senders_.With(
      [&](std::optional<UserList>& waiting) { return std::exchange(waiting, senders).has_value(); });
  if (!queued) PostToMain(weak_, &CRoomRedirect::TakeUserVideoState);
}

void CRoomRedirect::TakeUserVideoState() {
  // The place is emptied before the list is handled, so one that comes in meanwhile posts a new
  // call.
  if (const std::optional<UserList> senders = waiting_senders_.Exchange(std::nullopt)) OnUserVideoState(*senders);
}

bool CRoomRedirect::ReplayViews(const UserList& senders) {
  const SavedViews saved = origin_->GetSavedViews();
  if (saved.empty()) {
    REDIRECT_LOG("Get Origin Request View Info Null");
    return false;
  }

  // The plan has two parts. With only one of them, its request goes out now; with both, the sub
  // views go now and the main ones after 500 ms; with neither, the answer is false and the origin
  // gets the short wait.
  auto [sub_flags, main] = PlanViewReplay(saved, senders, counts_->views);
  if (sub_flags != 0) {
    REDIRECT_LOG("Room Redirect Request Sub View dwFlag[%u]", sub_flags);
    room_->RequestView({}, sub_flags, nullptr);
  }
  if (main.views.empty()) return sub_flags != 0;

  REDIRECT_LOG("Room Redirect Request Main View dwFlag[%u] viewCount[%zu]", main.flags, main.views.size());
  if (sub_flags == 0) {
    room_->RequestView(main.views, main.flags, nullptr);
  } else {
    // A timer carries nothing but its id, so the request is kept here for OnTimer.
    kept_main_views_ = std::move(main);
    timer_.SetTimer(kMainViewDelay, kMainViewTimer, CKLTimer::kOnce);
  }
  return true;
}

void CRoomRedirect::RoomRedirectSuccess(kl::Milliseconds wait) {
  // Set first, because Leave may run OnLeft at once, and that chooses the swap or the error by the
  // phase.
  phase_ = Phase::kLeavingOrigin;
  const RoomState state = origin_->GetRoomState();
  REDIRECT_LOG("Room Redirect Success!, State[%u], WaitTime[%u]", state, static_cast<unsigned>(wait.count()));
  if (state == kRoomAccepting) {
    REDIRECT_LOG("Accepting: Quit Origin Room");
    Leave(*origin_);
  } else {
    if (state == kRoomRequesting) origin_->SetRoomState(kRoomNone);
    // An entered origin with views to replay stays 20000 ms, then quits, and the swap follows 100
    // ms after the quit's callback. An origin that is not entered has nothing to quit, so its
    // timer leads straight to the swap.
    timer_.SetTimer(wait, state == kRoomEntered ? kQuitOriginTimer : kSwapTimer, CKLTimer::kOnce);
  }
  if (const auto owner = owner_->GetHost()) owner->OnRedirectSucceeded();
}

void CRoomRedirect::RoomRedirectError(RedirectStatus status) {
  if (!undecided()) return;
  phase_ = Phase::kGivingUp;
  // Kept until kErrorTimer, when the new room has been left and the owner is told.
  error_ = status;
  REDIRECT_LOG("room-redirect Close Room");
  Leave(*room_);
}

void CRoomRedirect::Leave(CZorRoomLogic& room) {
  // False means that no callback will come, so the next step is taken here; otherwise the redirect
  // would never end.
  if (!room.Leave(kQuitReason, quit_callback_)) OnLeft();
}

// The result is not looked at: a quit that failed or timed out moves the redirect on just the
// same.
void CRoomRedirect::OnRoomQuitCallback(EZORCALLBACK_RESULT, const tagCsCmdDataReply*, uint32_t) {
  if (phase_ == Phase::kOver) return;
  REDIRECT_LOG("%s", succeeded() ? "Origin room quit room callback" : "room-redirect redirect room quit room callback");
  OnLeft();
}

void CRoomRedirect::OnLeft() { timer_.SetTimer(kGrace, succeeded() ? kSwapTimer : kErrorTimer, CKLTimer::kOnce); }

void CRoomRedirect::OnTimer(uint32_t id) {
  const auto owner = owner_->GetHost();
  if (!owner || phase_ == Phase::kOver) return;

  switch (id) {
    case kSwapTimer:
      REDIRECT_LOG("Timer: Room Redirect Success");
      return owner->OnOriginLeft();
    case kErrorTimer:
      REDIRECT_LOG("Timer: Room Redirect Error");
      return owner->OnRedirectFailed(error_);
    case kQuitOriginTimer:
      REDIRECT_LOG("Timer: Quit Origin Room");
      // Not the end yet: Leave leads to OnLeft, which sets kSwapTimer.
      return Leave(*origin_);
    case kMainViewTimer:
      REDIRECT_LOG("Timer: Room Redirect Request View");
      room_->RequestView(kept_main_views_.views, kept_main_views_.flags, nullptr);
      return;
    case kGiveUpTimer:
      return RoomRedirectError(kRedirectTimedOut);
  }
}

}  // namespace veltro
