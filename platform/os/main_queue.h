#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace veltro::os {

// The calls that wait for the host's main thread, first in, first out. Any thread posts; the main thread runs them.
class MainQueue {
 public:
  static MainQueue& GetInstance();

  MainQueue();
  MainQueue(const MainQueue&) = delete;
  ~MainQueue();

  void Post(std::function<void()> call);

  // Readable exactly while calls are waiting; -1 when none could be had, and RunPending then waits all the same.
  int descriptor() const { return descriptor_; }

  // Waits up to `timeout` (without limit when negative, less when a signal arrives) for a call, then runs those that
  // are waiting; what they post waits for the next round. A call may run or drop the queue itself. Returns how many
  // ran.
  size_t RunPending(std::chrono::milliseconds timeout);

  // How many calls are waiting.
  size_t size() const;

  // Destroys the waiting calls without running them, which releases what they hold.
  void DropPending();

 private:
  std::function<void()> Take();
  void AwaitWithoutDescriptor(std::chrono::milliseconds timeout);

  const int descriptor_;
  mutable std::mutex mutex_;  // guards calls_ and the descriptor's state
  std::deque<std::function<void()>> calls_;
};

}  // namespace veltro::os
