#include "tests/support/wait.h"

#include <algorithm>

#include "keel/clock_control.h"
#include "os/main_queue.h"

namespace veltro::test {

bool WaitUntil(const std::function<bool()>& condition, kl::Milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    os::MainQueue::GetInstance().RunPending(2ms);
  }
  return true;
}

void Settle() {
  // The second round runs what one thread handed to another in the first.
  for (int round = 0; round < 2; ++round) {
    kl::SettleTasks();
    os::MainQueue::GetInstance().RunPending(0ms);
  }
}

void Elapse(kl::Milliseconds amount, kl::Milliseconds step) {
  Settle();
  for (; amount > 0ms; amount -= step) {
    kl::AdvanceClock(std::min(amount, step));
    Settle();
  }
}

FrozenClock::FrozenClock() { kl::FreezeClock(true); }

FrozenClock::~FrozenClock() { kl::FreezeClock(false); }

}  // namespace veltro::test
