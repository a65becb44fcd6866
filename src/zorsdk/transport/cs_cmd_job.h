#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "keel/sync.h"
#include "keel/weak_ref.h"
#include "zorsdk/transport/cs_processor.h"

namespace veltro {

// Writes the log line of a command that did not succeed.
void LogCsCmdFailure(const char* module, EZORCALLBACK_RESULT result, const tagCsCmdDataSend& request,
                     const tagCsCmdDataReply* reply);

// Sends one kind of command, in any framing, and turns its outcome into one call of the caller's callback:
//
//   class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IZorKnockCallback> {
//    public:
//     CCsCmdJob() : CZorCsCmdJobT(kKnock) {}
//     bool Knock(uint32_t door, IZorKnockCallback* callback) { return SendCsCmd({.dwDoor = door}, callback); }
//
//    private:
//     void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send&, const Reply* reply, Callback* callback) override {
//       if (callback) callback->OnKnockCallback(result, reply);
//     }
//   };
//
// `Codec` derives from CBICmdCodecBase and names the two records. Any thread; the lock guards the callback and the
// commands that are out, and is never held across a call outward.
template <class Codec, class ICallback, class Base = CRefCountSafe>
class CZorCsCmdJobT : public Base {
 public:
  using Send = typename Codec::SendRecord;
  using Reply = typename Codec::ReplyRecord;
  using Callback = ICallback;

  // Whichever processor stands behind the proxy at the time is the one that is used.
  void SetCsProcessor(WeakRef<IZorCsProcessor> proxy) { processor_.Set(std::move(proxy)); }

  CScopePtr<IZorCsProcessor> GetCsProcessor() const {
    const WeakRef<IZorCsProcessor> proxy = processor_.Get();
    return proxy ? proxy->GetHost() : nullptr;
  }

  bool IsPending() const {
    std::lock_guard lock(mutex_);
    return state_.commands_out > 0;
  }

  // Drops the callback and the commands that are out, also those whose result is on its way to the main thread.
  void Cancel() {
    std::unique_lock lock(mutex_);
    const State dropped = std::exchange(state_, {});
    lock.unlock();
    if (dropped.commands_out == 0) return;
    if (const auto processor = GetCsProcessor()) processor->CancelCsCmd(dropped.sink);
  }

 protected:
  template <class... BaseArgs>
  explicit CZorCsCmdJobT(const CommandTraits& traits, BaseArgs&&... base_args)
      : Base(std::forward<BaseArgs>(base_args)...), traits_(traits) {}
  // Where there is no memory to cancel them, the commands that are out end by their own tries, into a callback that no
  // longer reaches the job.
  ~CZorCsCmdJobT() override {
    try {
      Cancel();
    } catch (const std::bad_alloc&) {
    }
  }

  // Lets a command be sent while others are out; its callback then replaces theirs. A result normally takes the
  // callback out of the job; with overlap it stays until it is replaced or cancelled, so that every result is reported.
  void SetAllowOverlap(bool allow) { allow_overlap_ = allow; }

  // Makes `callback` the one that results go to, whether or not a command of its own is sent.
  void SetCallback(CScopePtr<ICallback> callback) {
    std::lock_guard lock(mutex_);
    state_.callback = std::move(callback);
  }

  // False, with nothing changed and no result to come, while a command is out or no processor is connected.
  bool SendCsCmd(Send request, CScopePtr<ICallback> callback) {
    const CScopePtr<IZorCsProcessor> processor = GetCsProcessor();
    if (!processor) return false;

    // Noted first, because the result may come before the send returns.
    std::unique_lock lock(mutex_);
    if (state_.commands_out > 0 && !allow_overlap_) return false;
    ++state_.commands_out;
    CScopePtr<ICallback> previous = std::exchange(state_.callback, callback);
    if (!state_.sink) state_.sink = MakeRef<CZorCsCmdCallback>(weak_.ref());
    const CScopePtr<IZorCsCmdCallback> sink = state_.sink;
    lock.unlock();

    if (processor->SendCsCmd(MakeCommand(std::move(request), sink))) return true;

    const std::lock_guard undo(mutex_);
    if (state_.sink == sink) {
      --state_.commands_out;
      if (state_.callback == callback) std::swap(state_.callback, previous);
    }
    return false;
  }

  // Judges the reply, which is null when it could not be decoded. Not called for a timeout.
  virtual void HandleReplyData(EZORCALLBACK_RESULT& result, const Send& /*request*/, const Reply* reply) {
    result = reply && reply->nRetCode == 0 ? EZORCALLBACK_SUCCESS : EZORCALLBACK_FAIL;
  }

  // Hands the result on. The job is idle already, so the callback, which may be null, can start the next command.
  virtual void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply,
                             ICallback* callback) = 0;

 private:
  // Holds the job for the length of a result, and drops one that comes after the job has gone.
  class CZorCsCmdCallback final : public IZorCsCmdCallback {
   public:
    explicit CZorCsCmdCallback(WeakRef<CZorCsCmdJobT> job) : job_(std::move(job)) {}

    void CsCmd_OnCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataSend& request,
                          const tagCsCmdDataReply* reply) override {
      if (const auto job = job_->GetHost()) {
        job->CsCmd_OnCallback(this, result, static_cast<const Send&>(request), static_cast<const Reply*>(reply));
      }
    }

   private:
    const WeakRef<CZorCsCmdJobT> job_;
  };

  struct State {
    CScopePtr<ICallback> callback;
    CScopePtr<IZorCsCmdCallback> sink;  // a new one after each Cancel, which tells stale results apart
    int commands_out = 0;
  };

  tagCsCmdPacketInfo MakeCommand(Send request, IZorCsCmdCallback* sink) const {
    request.wSubCmdSend = traits_.request;
    request.wSubCmdReply = traits_.reply;
    request.dwTryCount = traits_.tries;
    request.dwTimeout = static_cast<uint32_t>(traits_.interval.count());
    return {std::make_shared<Send>(std::move(request)), std::make_shared<Codec>(), traits_.framing, traits_.delivery,
            sink};
  }

  void CsCmd_OnCallback(const IZorCsCmdCallback* sink, EZORCALLBACK_RESULT result, const Send& request,
                        const Reply* reply) {
    std::unique_lock lock(mutex_);
    if (sink != state_.sink.get()) return;
    --state_.commands_out;
    const CScopePtr<ICallback> callback = allow_overlap_ ? state_.callback : std::exchange(state_.callback, nullptr);
    lock.unlock();

    if (result != EZORCALLBACK_TIMEOUT) HandleReplyData(result, request, reply);
    if (result != EZORCALLBACK_SUCCESS) LogCsCmdFailure(traits_.log_module, result, request, reply);
    OnCsCmdResult(result, request, reply, callback);
  }

  const CommandTraits traits_;
  std::atomic<bool> allow_overlap_ = false;
  kl::Guarded<WeakRef<IZorCsProcessor>> processor_;
  mutable std::mutex mutex_;
  State state_;
  WeakOwner<CZorCsCmdJobT> weak_{this};
};

}  // namespace veltro
