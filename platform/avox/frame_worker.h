#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "keel/thread.h"

namespace veltro::avox {

// A thread that works through a queue of frames, begun by the first frame and ended by Stop. It keeps its object alive,
// so Stop may come from inside Process. Any thread; the lock guards the queue and the thread.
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

 protected:
  // With more than `backlog` frames waiting, the oldest is dropped.
  FrameWorker(const char* name, size_t backlog) : name_(name), backlog_(backlog) {}

  void Post(Job job) {
    {
      const std::lock_guard hold(queue_lock_);
      if (stopped_) return;
      if (jobs_.size() >= backlog_) jobs_.pop_front();
      jobs_.push_back(std::move(job));
      if (!thread_.joinable()) thread_ = kl::Thread(name_, [self = this->shared_from_this()] { self->Run(); });
    }
    changed_.notify_one();
  }

  bool stopped() const { return stopped_; }

  virtual void Process(Job& job) = 0;

 private:
  void Run() {
    while (std::optional<Job> job = Next()) Process(*job);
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

  std::mutex queue_lock_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::atomic<bool> stopped_ = false;
  kl::Thread thread_;
};

}  // namespace veltro::avox
