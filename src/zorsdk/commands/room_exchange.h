#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "base/main_thread.h"
#include "zorsdk/commands/room_state_handler.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {

// A job for one command that waits for the connection and ends with it: entering, quitting, a speed test.
//
// One attempt can fail in several ways at once, such as a timeout on its way to the main thread and the connection
// closing behind it. Every outcome is therefore acted on in the main thread, and only the first of an attempt counts.
// Any thread may start it; the lock guards the members below and is never held across a call outward.
template <class Codec, class ICallback, class Base = CRoomStateHandler>
class CRoomExchangeT : public CZorCsCmdJobT<Codec, ICallback, Base> {
  using Job = CZorCsCmdJobT<Codec, ICallback, Base>;

 public:
  using typename Job::Reply;
  using typename Job::Send;

  void OnCsStateChanged(CsState, CsState new_state) final {
    if (new_state == kCsConnected) SendOrFail();
    if (new_state == kCsClosed) FailAttempt();
  }

 protected:
  CRoomExchangeT(const CommandTraits& traits, WeakRef<ICoreRoomLogic> room, WeakRef<IZorCsProcessor> processor)
      : Job(traits, std::move(room)) {
    this->SetCsProcessor(std::move(processor));
  }

  // From here on the connection is listened to.
  void Prepare(Send request, ICallback* callback) {
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
    callback_ = callback;
    phase_ = Phase::kWaiting;
  }

  // Sends the request if the connection is up, and else sees to it that it will be. False, and the exchange is over
  // without a callback, when the send is refused.
  bool SendWhenConnected(IZorCsProcessor& processor) {
    const CsState state = processor.GetCsState();
    if (state == kCsClosed) processor.Connect();
    return state != kCsConnected || SendOnce() || !Abandon(nullptr);
  }

  void SendOrFail() {
    if (!SendOnce()) FailAttempt();
  }

  // Ends the exchange with `result`, on the main thread, and sends nothing: for a request that no packet can carry.
  void EndUnsent(Send request, ICallback* callback, EZORCALLBACK_RESULT result) {
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
    callback_ = callback;
    phase_ = Phase::kEnding;
    CMainThreadHelp::GetInstance()->Post(base::Bind(weak_, &CRoomExchangeT::OnAttemptFailed, ++attempt_, result));
  }

  // Ends the exchange without a callback. False when it is not running, or `callback` is neither null nor its own.
  bool Abandon(const ICallback* callback) {
    std::unique_lock lock(mutex_);
    if (phase_ == Phase::kIdle || (callback && callback != callback_.get())) return false;
    phase_ = Phase::kIdle;
    const CScopePtr<ICallback> dropped = std::move(callback_);
    lock.unlock();
    Job::Cancel();
    return true;
  }

  // The last touch to the request that is about to be sent.
  virtual void OnSending(Send& /*request*/) {}
  virtual void OnSendRefused() {}
  // After a timeout or a lost connection. True when there is a new processor to try again with.
  virtual bool MoveToNextServer() { return false; }
  // Called once, on the main thread. `callback` may be null.
  virtual void OnOutcome(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, ICallback* callback) = 0;

 private:
  enum class Phase { kIdle, kWaiting, kSent, kEnding };

  // False only for a refusal. The starting thread and the work thread may both find the connection up.
  bool SendOnce() {
    std::unique_lock lock(mutex_);
    if (phase_ != Phase::kWaiting) return true;
    phase_ = Phase::kSent;
    Send request = request_;
    lock.unlock();

    OnSending(request);
    if (this->SendCsCmd(std::move(request), nullptr)) return true;
    OnSendRefused();
    return false;
  }

  // An exchange that is ending already has its outcome on the way.
  void FailAttempt() {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::kIdle || phase_ == Phase::kEnding) return;
    CMainThreadHelp::GetInstance()->Post(
        base::Bind(weak_, &CRoomExchangeT::OnAttemptFailed, attempt_, EZORCALLBACK_TIMEOUT));
  }

  void OnAttemptFailed(uint32_t attempt, EZORCALLBACK_RESULT result) {
    std::unique_lock lock(mutex_);
    if (attempt != attempt_ || phase_ == Phase::kIdle) return;
    const Send request = request_;
    lock.unlock();
    OnCsCmdResult(result, request, nullptr, nullptr);
  }

  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, ICallback*) final {
    Job::Cancel();
    const bool again = result == EZORCALLBACK_TIMEOUT && MoveToNextServer();

    std::unique_lock lock(mutex_);
    if (phase_ == Phase::kIdle) return;
    ++attempt_;
    phase_ = again ? Phase::kWaiting : Phase::kIdle;
    const CScopePtr<ICallback> callback = again ? nullptr : std::move(callback_);
    lock.unlock();

    if (!again) {
      OnOutcome(result, request, reply, callback);
    } else if (const auto processor = this->GetCsProcessor()) {
      processor->Connect();
    }
  }

  std::mutex mutex_;
  Phase phase_ = Phase::kIdle;
  uint32_t attempt_ = 0;
  Send request_;
  CScopePtr<ICallback> callback_;
  WeakOwner<CRoomExchangeT> weak_{this};
};

}  // namespace veltro
