#pragma once

#include <memory>
#include <new>
#include <utility>

#include "applogic/app_cmd_processor.h"
#include "keel/weak_ref.h"

namespace veltro::FlintKit {

template <class Job>
struct CCsCmdCallback final : CKLRefSink<ICsCmdCallback, Job> {
  void CsCmd_OnCallback(int result, const tagAppCsCmdDataSend*, const tagAppCsCmdDataReply* reply) override {
    this->Forward(&Job::CsCmd_OnCallback, result, reply);
  }
};

// Sends one kind of command, one at a time, and tells each caller the outcome once, through the method `Notify` of its
// callback. Main thread only. A callback may send the next command or release the job.
template <class Codec, class ICallback, void (ICallback::*Notify)(int, const typename Codec::ReplyRecord*)>
class CAppCsCmdJobT : public CRefCountSafe {
 public:
  using Send = typename Codec::SendRecord;
  using Reply = typename Codec::ReplyRecord;

  void SetCmdProcessor(WeakRef<IAppCmdProcessor> processor) { processor_ = std::move(processor); }
  bool IsPending() const { return pending_; }

  // The caller of the pending command hears nothing.
  void Cancel() {
    if (const auto processor = GetCmdProcessor(); processor && pending_) processor->CancelCmd(cmd_callback_);
    Finish();
  }

 protected:
  // Where there is no memory to cancel it, the pending command ends without reaching the job, whose callback is
  // detached as it goes.
  ~CAppCsCmdJobT() override {
    try {
      Cancel();
    } catch (const std::bad_alloc&) {
    }
  }

  // False, and `callback` is not kept, while a command is pending or when the processor is gone or refuses.
  bool SendCsCmd(Send send, ICallback* callback) {
    const auto processor = GetCmdProcessor();
    if (pending_ || !processor) return false;
    pending_ = true;
    callback_ = callback;
    if (processor->SendCmd(std::make_shared<Send>(std::move(send)), std::make_unique<Codec>(), cmd_callback_))
      return true;
    Finish();
    return false;
  }

 private:
  friend CCsCmdCallback<CAppCsCmdJobT>;

  CScopePtr<IAppCmdProcessor> GetCmdProcessor() const { return processor_ ? processor_->GetHost() : nullptr; }

  CScopePtr<ICallback> Finish() {
    pending_ = false;
    return std::exchange(callback_, nullptr);
  }

  void CsCmd_OnCallback(int result, const tagAppCsCmdDataReply* reply) {
    if (result != kAppCmdTimedOut) result = reply && reply->dwResult == 0 ? kAppCmdOk : kAppCmdFailed;
    if (const auto callback = Finish()) (*callback.*Notify)(result, static_cast<const Reply*>(reply));
  }

  WeakRef<IAppCmdProcessor> processor_;
  bool pending_ = false;
  CScopePtr<ICallback> callback_;
  CKLRefSinkPtr<CCsCmdCallback<CAppCsCmdJobT>> cmd_callback_{this};
};

}  // namespace veltro::FlintKit
