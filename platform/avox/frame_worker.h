#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "avox/outlet.h"
#include "keel/thread.h"

namespace veltro::avox {

// A thread that works through a queue of frames, begun by the first frame and ended by Stop. It keeps its object alive,
// so Stop may come from inside Process. A worker whose thread the system refuses stops for good, and says so once; so
// does one whose work cannot go on, through Halt, and one whose Process throws. Any thread; the lock guards the queue
// and the thread.
template <class Job>
class FrameWorker : public std::enable_shared_from_this<FrameWorker<Job>> {
 public:
  virtual ~FrameWorker() = default;

  // For good. Waits for the frame in hand, unless called from its thread.
  void Stop() {
    kl::Thread ending;  // joined after the lock is released
    const std::lock_guard hold(queue_lock_);
    stopped_ = true;
    ending = std::move(thread_);
    changed_.notify_one();
  }

  // By Stop, or by itself.
  bool stopped() const { return stopped_; }

 protected:
  // With more than `backlog` frames waiting, the oldest is dropped. `work` names what the thread does, for the line
  // that tells of its refusal.
  FrameWorker(const char* name, size_t backlog, Outlet outlet, const char* work)
      : name_(name), backlog_(backlog), outlet_(std::move(outlet)), work_(work) {}

  // False once stopped, as when the thread was refused.
  bool Post(Job job) {
    int refusal = 0;
    {
      const std::lock_guard hold(queue_lock_);
      if (stopped_) return false;
      if (jobs_.size() >= backlog_) jobs_.pop_front();
      jobs_.push_back(std::move(job));
      if (!thread_.joinable()) {
        const auto self = this->shared_from_this();
        thread_ = kl::Thread(
            name_, [self] { self->Run(); }, [self](const std::string& cause) { self->Fail(cause); });
        refusal = thread_.error();
      }
      if (refusal) {
        stopped_ = true;
        jobs_.clear();
      }
    }
    if (refusal) {
      Tell("its thread cannot be made: " + kl::ThreadErrorText(refusal));
      return false;
    }
    changed_.notify_one();
    return true;
  }

  virtual void Process(Job& job) = 0;

  // From Process: the worker stops for good, and says why.
  void Halt(const std::string& why) {
    Stop();
    Tell(why);
  }

  // The line that tells why the work, or a part of it, stopped: "Video decoding stopped: " and `why`.
  void Tell(const std::string& why) const { outlet_.Log(std::string(work_) + " stopped: " + why); }

 private:
  void Run() {
    while (std::optional<Job> job = Next()) {
      kl::FaultPoint();
      Process(*job);
    }
  }

  void Fail(const std::string& cause) {
    Stop();
    std::deque<Job> dropped;  // destroyed after the lock is released
    {
      const std::lock_guard hold(queue_lock_);
      dropped.swap(jobs_);
    }
    Tell("its thread failed: " + cause);
  }

  std::optional<Job> Next() {
    std::unique_lock hold(queue_lock_);
    changed_.wait(hold, [this] { return stopped_ || !jobs_.empty(); });
    if (stopped_) return std::nullopt;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

  const char* const name_;
  const size_t backlog_;
  const Outlet outlet_;
  const char* const work_;

  std::mutex queue_lock_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::atomic<bool> stopped_ = false;
  kl::Thread thread_;
};

}  // namespace veltro::avox
