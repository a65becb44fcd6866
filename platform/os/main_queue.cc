/*
 * Hands calls from any thread to the one that runs RunPending, with an eventfd as the signal that
 * a host can also poll. The descriptor changes state as the deque fills or empties, under the same
 * mutex, so the two agree. Calls run with the mutex released, so they may post or run the queue
 * again.
 */
#include "os/main_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "keel/immortal.h"

namespace veltro::os {

MainQueue& MainQueue::GetInstance() {
  static kl::Immortal<MainQueue> queue;
  return *queue;
}

MainQueue::MainQueue() : descriptor_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MainQueue::~MainQueue() {
  if (descriptor_ >= 0) close(descriptor_);
}

void MainQueue::Post(std::function<void()> call) {
  if (!call) return;
  std::lock_guard lock(mutex_);
  if (calls_.empty()) eventfd_write(descriptor_, 1);
  calls_.push_back(std::move(call));
}

size_t MainQueue::RunPending(std::chrono::milliseconds timeout) {
  if (descriptor_ >= 0) {
    pollfd waiting{.fd = descriptor_, .events = POLLIN};
    // Any negative timeout becomes poll's -1, which means no limit.
    poll(&waiting, 1, static_cast<int>(std::clamp<int64_t>(timeout.count(), -1, INT_MAX)));
  } else {
    AwaitWithoutDescriptor(timeout);
  }

  std::unique_lock lock(mutex_);
  // The round is fixed before a call runs: with 2 waiting and the first posting a third, 2 run and
  // the third waits.
  const size_t round = calls_.size();
  lock.unlock();

  size_t ran = 0;
  for (; ran < round; ++ran) {
    const std::function<void()> call = Take();
    // An earlier call may have run or dropped the rest.
    if (!call) break;
    call();
  }
  return ran;
}

// Looks for calls every few milliseconds; a signal still ends the wait, which poll() then leaves early.
void MainQueue::AwaitWithoutDescriptor(std::chrono::milliseconds timeout) {
  using namespace std::chrono_literals;
  constexpr std::chrono::milliseconds kLook = 10ms;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The lock ends with this statement, so Post can get in during the sleep below.
    if (std::lock_guard lock(mutex_); !calls_.empty()) return;
    // Rounded up, 0.4 ms left still sleeps 1 ms instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (timeout >= 0ms && left <= 0ms) return;
    if (poll(nullptr, 0, static_cast<int>((timeout < 0ms ? kLook : std::min(left, kLook)).count())) < 0) return;
  }
}

size_t MainQueue::size() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

void MainQueue::DropPending() {
  while (Take()) {
  }
}

std::function<void()> MainQueue::Take() {
  std::lock_guard lock(mutex_);
  if (calls_.empty()) return nullptr;
  std::function<void()> call = std::move(calls_.front());
  calls_.pop_front();
  if (eventfd_t ignored; calls_.empty()) eventfd_read(descriptor_, &ignored);
  return call;
}

}  // namespace veltro::os
