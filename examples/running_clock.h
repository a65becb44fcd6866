#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <utility>
#include <vector>

// The steady clock, and the time by it in which this process ran. A pause is time in which nothing of the process ran,
// as while it was stopped by SIGSTOP or Ctrl-Z until it was continued: job control's SIGCONT marks its end, and the
// last turn of the main loop before it its beginning. A turn that takes long, as under a slow callback or a long read,
// is time in which the process ran. One thread uses it; the first one made takes note of SIGCONT for the process.
class RunningClock {
 public:
  using Clock = std::chrono::steady_clock;

  RunningClock() : continues_(continued_.load()) {
    static const bool kIsNoted = [] {
      struct sigaction action {};
      action.sa_handler = OnContinued;
      action.sa_flags = SA_RESTART;
      sigemptyset(&action.sa_mask);
      return sigaction(SIGCONT, &action, nullptr) == 0;
    }();
    (void)kIsNoted;
  }

  // As the main loop turns: the time now.
  Clock::time_point Turn() {
    const Clock::time_point now = Clock::now();
    if (const uint32_t continues = continued_.load(); continues != continues_) {
      continues_ = continues;
      const Clock::time_point continued{Clock::duration(continued_at_.load())};
      pauses_.emplace_back(last_, std::clamp(continued, last_, now));
    }
    return last_ = now;
  }

  // How long the process ran from `from` to `to`, as the turns so far tell.
  Clock::duration Ran(Clock::time_point from, Clock::time_point to) const {
    Clock::duration ran = std::max(to - from, Clock::duration::zero());
    for (const auto& [begin, end] : pauses_)
      ran -= std::max(std::min(end, to) - std::max(begin, from), Clock::duration());
    return ran;
  }

 private:
  // The clock is safe to read in a signal handler: it reads the kernel's monotonic clock.
  static void OnContinued(int) {
    continued_at_.store(Clock::now().time_since_epoch().count());
    continued_.fetch_add(1);
  }

  static inline std::atomic<Clock::rep> continued_at_ = 0;  // as the process was last continued
  static inline std::atomic<uint32_t> continued_ = 0;       // how often it has been

  uint32_t continues_;  // as the last turn saw them
  Clock::time_point last_ = Clock::now();
  std::vector<std::pair<Clock::time_point, Clock::time_point>> pauses_;
};
