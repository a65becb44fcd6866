#pragma once

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

// The steady clock, and the time by it in which this process ran. The main loop turns every few tens of milliseconds;
// a gap between two turns longer than any turn takes, as while the process was stopped by SIGSTOP or Ctrl-Z and until
// it was continued, is a pause, in which nothing of the process ran. One thread uses it.
class RunningClock {
 public:
  using Clock = std::chrono::steady_clock;

  // As the main loop turns: the time now.
  Clock::time_point Turn() {
    const Clock::time_point now = Clock::now();
    if (now - last_ > kLongestTurn) pauses_.emplace_back(last_, now);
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
  static constexpr auto kLongestTurn = std::chrono::milliseconds(500);

  Clock::time_point last_ = Clock::now();
  std::vector<std::pair<Clock::time_point, Clock::time_point>> pauses_;
};
