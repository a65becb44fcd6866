#include "keel/task.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <system_error>
#include <vector>

#include "keel/clock_control.h"
#include "keel/fault_report.h"
#include "keel/immortal.h"
#include "keel/sync.h"
#include "keel/weak_ref.h"
#include "keel/wind_down.h"

namespace veltro {
namespace kl::internal {

// What a task shares with its thread. Calls are run and destroyed outside the lock: either may come back here.
class TaskLoop {
 public:
  using Alarm = CKLTaskBase::Alarm;

  static inline thread_local TaskLoop* current = nullptr;

  TaskLoop(CKLTaskBase* task, const std::string& name) : owner(task), name_(name) {}

  // A call or a socket handler that throws is dropped, which releases whoever waits on it, and the rest go on: their
  // owners' own time-outs and retries still run, and still tell the host, as a stopped task's could not.
  void Run(CKLEvent& running) {
    current = this;
    thread_id = klthread_selfid();
    running.Post();
    io.restart();  // the end of an earlier run has stopped it
    const auto keep_waiting = asio::make_work_guard(io);
    for (bool open = true; open;) {
      try {
        for (size_t batch = QueueDueAlarms(); batch > 0; --batch) {
          const CScopeCall call = Take();
          kl::FaultPoint();
          if (call) call();
        }
        open = ServeSockets();
      } catch (...) {
        TellDropped();
      }
    }
    current = nullptr;
    std::lock_guard lock(mutex_);
    thread_id = 0;
    state_changed_.notify_all();
  }

  // Returns after the calls queued so far or, if the loop is closed meanwhile, after its last call.
  void Drain() {
    if (current == this) return;
    PushAndWait([] {});
    std::unique_lock lock(mutex_);
    state_changed_.wait(lock, [this] { return open_ || thread_id == 0; });
  }

  // Fails while another thread waits for this one to end.
  bool Open() {
    std::lock_guard lock(mutex_);
    state_changed_.notify_all();
    return open_ = !joining_;
  }

  void Close() {
    decltype(calls_) dropped_calls;
    decltype(alarms_) dropped_alarms;
    std::lock_guard lock(mutex_);
    open_ = false;
    dropped_calls.swap(calls_);
    dropped_alarms.swap(alarms_);
    Wake();
  }

  void SetJoining(bool joining) {
    std::lock_guard lock(mutex_);
    joining_ = joining;
  }

  bool IsOpen() {
    std::lock_guard lock(mutex_);
    return open_;
  }

  bool Push(CScopeCall call) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    calls_.push_back(std::move(call));
    Wake();
    return true;
  }

  bool PushAndWait(const CScopeCall& call) {
    if (current == this) return call(), true;
    bool ran = false;
    CKLEvent gone;  // posted when the queued call is destroyed, run or not
    Push([&call, &ran, token = std::shared_ptr<CKLEvent>(&gone, [](CKLEvent* event) { event->Post(); })] {
      call();
      ran = true;
    });
    gone.Wait();
    return ran;
  }

  Alarm PushAt(TimePoint due, CScopeCall call) {
    std::lock_guard lock(mutex_);
    const Alarm alarm{due, ++last_serial_};
    if (!open_) return alarm;
    alarms_.emplace(alarm, std::move(call));
    if (alarms_.begin()->first == alarm) Wake();
    return alarm;
  }

  void Cancel(const Alarm& alarm) {
    decltype(alarms_)::node_type dropped;
    std::lock_guard lock(mutex_);
    dropped = alarms_.extract(alarm);
  }

  // Returns the length of the queue.
  size_t QueueDueAlarms() {
    const TimePoint now = Clock::now();
    std::lock_guard lock(mutex_);
    while (!alarms_.empty() && alarms_.begin()->first.due <= now) {
      calls_.push_back(std::move(alarms_.extract(alarms_.begin()).mapped()));
    }
    return calls_.size();
  }

  void SetDroppedCallHandler(kl::ThreadFailure handler) {
    auto shared = handler ? std::make_shared<const kl::ThreadFailure>(std::move(handler)) : nullptr;
    std::lock_guard lock(mutex_);
    on_dropped_.swap(shared);
  }

  asio::io_context io;
  WeakOwner<CKLTaskBase> owner;
  std::atomic<uint32_t> thread_id = 0;

 private:
  CScopeCall Take() {
    std::lock_guard lock(mutex_);
    if (calls_.empty()) return nullptr;
    CScopeCall call = std::move(calls_.front());
    calls_.pop_front();
    return call;
  }

  // Runs one socket handler at most, so that neither sockets nor calls can starve the other. False once closed.
  bool ServeSockets() {
    std::unique_lock lock(mutex_);
    if (!open_) return false;
    const Clock::duration wait = alarms_.empty() ? 1h : alarms_.begin()->first.due - Clock::now();
    const bool sleep = sleeping_ = calls_.empty() && wait > 0s;
    lock.unlock();
    sleep ? io.run_one_for(wait) : io.poll_one();
    lock.lock();
    sleeping_ = false;
    return true;
  }

  void Wake() {
    if (std::exchange(sleeping_, false) && current != this) asio::post(io, [] {});
  }

  // Inside a catch, on the task's thread. The first is told, and then each tenfold count, so that a fault that lasts,
  // such as want of memory, cannot flood the log. The owner's handler is told of each, with no words where even they
  // cannot be had, since what it ends must end all the same.
  void TellDropped() {
    ++dropped_;
    const bool is_told = dropped_ == next_told_;
    if (is_told) next_told_ *= 10;
    std::string cause;
    try {
      cause = FailureText();
      if (is_told) {
        std::string line = "The " + name_ + " task dropped a call that failed: " + cause;
        if (dropped_ > 1) line += " (" + std::to_string(dropped_) + " calls so far)";
        ReportFault(line);
      }
    } catch (...) {
    }
    std::shared_ptr<const kl::ThreadFailure> handler;
    {
      std::lock_guard lock(mutex_);
      handler = on_dropped_;
    }
    try {
      if (handler) (*handler)(cause);
    } catch (...) {
    }
  }

  const std::string name_;
  uint64_t dropped_ = 0;  // the thread's
  uint64_t next_told_ = 1;
  std::mutex mutex_;  // guards all below
  std::condition_variable state_changed_;
  bool open_ = false;
  bool joining_ = false;
  bool sleeping_ = false;
  std::deque<CScopeCall> calls_;
  std::map<Alarm, CScopeCall> alarms_;
  uint64_t last_serial_ = 0;
  std::shared_ptr<const kl::ThreadFailure> on_dropped_;
};

}  // namespace kl::internal

namespace {

using kl::internal::TaskLoop;

kl::Guarded<std::vector<std::weak_ptr<TaskLoop>>>& AllLoops() {
  static kl::Immortal<kl::Guarded<std::vector<std::weak_ptr<TaskLoop>>>> loops;
  return *loops;
}

}  // namespace

CKLTaskBase::CKLTaskBase(std::string name) : name_(std::move(name)), loop_(std::make_shared<TaskLoop>(this, name_)) {
  AllLoops().With([this](auto& loops) {
    std::erase_if(loops, [](const auto& loop) { return loop.expired(); });
    loops.push_back(loop_);
  });
}

CKLTaskBase::~CKLTaskBase() {
  loop_->owner.Detach();
  Stop();
}

CScopePtr<CKLTaskBase> CKLTaskBase::Current() {
  return TaskLoop::current ? TaskLoop::current->owner.ref()->GetHost() : nullptr;
}

bool CKLTaskBase::Start() {
  if (IsCurrent()) return loop_->Open();
  std::lock_guard lock(thread_mutex_);
  if (loop_->IsOpen()) return true;
  JoinThread();  // it may have stopped itself
  loop_->Open();
  CKLEvent running;
  thread_ = kl::Thread(name_, [loop = loop_, &running] { loop->Run(running); });
  if (thread_.error() != 0) {
    loop_->Close();
    errno = thread_.error();
    return false;
  }
  running.Wait();
  return true;
}

void CKLTaskBase::Stop() {
  // A dropped call may hold the last reference to this task's owner, and so to this task.
  const CScopePtr<CKLTaskBase> self = loop_->owner.ref()->GetHost();
  loop_->Close();
  if (IsCurrent()) return;
  std::lock_guard lock(thread_mutex_);
  JoinThread();
}

bool CKLTaskBase::IsStarted() const { return loop_->IsOpen(); }

bool CKLTaskBase::IsCurrent() const { return TaskLoop::current == loop_.get(); }

uint32_t CKLTaskBase::getthreadid() const { return loop_->thread_id; }

bool CKLTaskBase::PushTask(CScopeCall call) { return loop_->Push(std::move(call)); }

bool CKLTaskBase::PushTaskAndWait(const CScopeCall& call) { return loop_->PushAndWait(call); }

CKLTaskBase::Alarm CKLTaskBase::PushTaskAt(kl::TimePoint due, CScopeCall call) {
  return loop_->PushAt(due, std::move(call));
}

void CKLTaskBase::Cancel(const Alarm& alarm) { loop_->Cancel(alarm); }

void CKLTaskBase::SetDroppedCallHandler(kl::ThreadFailure handler) { loop_->SetDroppedCallHandler(std::move(handler)); }

asio::io_context& CKLTaskBase::io() { return loop_->io; }

void CKLTaskBase::JoinThread() {
  loop_->SetJoining(true);
  loop_->Close();
  thread_.Join();
  loop_->SetJoining(false);
}

void kl::SettleTasks() {
  for (const auto& weak_loop : AllLoops().Get()) {
    if (const auto loop = weak_loop.lock()) {
      loop->QueueDueAlarms();
      loop->PushAndWait([] {});
    }
  }
}

void kl::WindDownThreads() {
  // A call may hand its references on to another. Rounds are counted, because a task that goes on is never quiet.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& weak_loop : AllLoops().Get()) {
      if (const auto loop = weak_loop.lock()) loop->Drain();
    }
    JoinOrphanThreads();
  }
}

}  // namespace veltro
