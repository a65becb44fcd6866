#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace veltro {

using CKLLock = std::recursive_mutex;
using CKLAutolock = std::lock_guard<CKLLock>;

// Wakes one waiter; a post that comes before the wait is remembered. Any thread. Time-outs are in real time.
class CKLEvent {
 public:
  void Post() {
    std::lock_guard lock(mutex_);
    posted_ = true;
    changed_.notify_one();
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return std::exchange(posted_, false); });
  }

  // False when the time ran out.
  bool Wait(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return std::exchange(posted_, false); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool posted_ = false;
};

namespace kl {

// A value that several threads read and replace, typically a CScopePtr to a sink. Readers work on a copy, and the old
// value is destroyed outside the lock.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  T Exchange(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

  void Set(T value) { Exchange(std::move(value)); }

  // Calls edit(value) under the lock, so edit must not call outward.
  template <class Edit>
  auto With(Edit&& edit) {
    std::lock_guard lock(mutex_);
    return edit(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace kl
}  // namespace veltro
