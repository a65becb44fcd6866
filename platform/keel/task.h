#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "keel/clock.h"
#include "keel/ref_count.h"
#include "keel/thread.h"

namespace asio {
class io_context;
}

namespace veltro {

using CScopeCall = std::function<void()>;

namespace kl::internal {
class TaskLoop;
}

// A named thread that runs posted calls in order, and the timers and channels tied to it. Any thread, its own included.
// A call or a socket handler that throws is dropped, as Stop drops calls, and the task goes on; the fault report is
// told "The NAME task dropped a call that failed: CAUSE", the first time and then at each tenfold count. Its owner may
// ask to be told of each, to fail at once what that call was on the way to.
class CKLTaskBase final : public CRefCountSafe {
 public:
  // Names a call that waits for its time.
  struct Alarm {
    kl::TimePoint due;
    uint64_t serial = 0;
    auto operator<=>(const Alarm&) const = default;
  };

  explicit CKLTaskBase(std::string name);
  ~CKLTaskBase() override;

  // The task whose thread is calling, if any.
  static CScopePtr<CKLTaskBase> Current();

  // A stopped task can be started again. False when no thread could be made, with errno saying why.
  bool Start();

  // Drops the calls and alarms not yet run, which releases whoever waits on them, and joins the thread. On its own
  // thread it returns at once, and the thread ends after the running call.
  void Stop();

  bool IsStarted() const;
  bool IsCurrent() const;
  uint32_t getthreadid() const;

  // Always queues. False, and the call is dropped, when the task is not running.
  bool PushTask(CScopeCall call);

  // Runs the call on the task (at once when already there) and returns after it. False when it was dropped instead.
  bool PushTaskAndWait(const CScopeCall& call);

  // Queues the call when the clock reaches `due`. Cancelling does not wait, and misses a call that is queued already;
  // CKLTimer gives the stronger promise.
  Alarm PushTaskAt(kl::TimePoint due, CScopeCall call);
  void Cancel(const Alarm& alarm);

  // Told on the task's thread, with kl::FailureText's words (none where even they cannot be had), after each call or
  // socket handler that threw has unwound; what it throws is dropped. Null for none. Any thread; a handler being
  // replaced may still be running.
  void SetDroppedCallHandler(kl::ThreadFailure handler);

  // For sockets whose handlers run on this task. They must be closed before the task is released.
  asio::io_context& io();

 private:
  void JoinThread();

  const std::string name_;
  const std::shared_ptr<kl::internal::TaskLoop> loop_;  // shared with the thread, which may outlive this object
  std::mutex thread_mutex_;                             // guards thread_; never taken on the task's own thread
  kl::Thread thread_;
};

// A task that is not yet started.
inline CScopePtr<CKLTaskBase> KLTaskCreate(std::string name) { return MakeRef<CKLTaskBase>(std::move(name)); }

}  // namespace veltro
