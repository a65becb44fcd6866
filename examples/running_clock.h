#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

// The steady clock, and the time by it in which this process ran. A pause is time in which nothing of the process ran,
// as while it was stopped by SIGSTOP or Ctrl-Z until it was continued: job control's SIGCONT marks its end, and the
// last mark before it its beginning. The main loop marks each turn, and a small thread of the clock's own marks the
// time while a turn takes long, as under a slow callback or a long read: that is time in which the process ran. All
// threads stop together, so a stop leaves a gap between marks, and a SIGCONT that follows none, as one sent by hand to
// a process that runs, marks no pause. The main loop's thread uses it; the first one made takes note of SIGCONT for
// the process.
class RunningClock {
 public:
  using Clock = std::chrono::steady_clock;

  // Between the marks of a turn that takes long; and of the main loop's turns, beyond which the clock's thread marks.
  static constexpr Clock::duration kBeat = std::chrono::milliseconds(10);
  static constexpr Clock::duration kLongTurn = std::chrono::milliseconds(100);
  // A gap between marks that a stop may have made: longer than any between a running process's marks. Shorter stops
  // are no pauses.
  static constexpr Clock::duration kGap = 2 * kLongTurn;
  // How long after the first mark that follows a gap the SIGCONT that ended it may be handled.
  static constexpr Clock::duration kHandled = kGap;
  // The pauses kept apart; beyond them the two oldest are taken for one, and their time spread over its span.
  static constexpr size_t kMostPauses = 64;

  RunningClock() : continues_(continued_.load()) {
    static const bool kIsNoted = [] {
      struct sigaction action {};
      action.sa_handler = OnContinued;
      action.sa_flags = SA_RESTART;
      sigemptyset(&action.sa_mask);
      return sigaction(SIGCONT, &action, nullptr) == 0;
    }();
    (void)kIsNoted;
    beat_ = std::jthread([this](std::stop_token stop) { Beat(stop); });
  }
  RunningClock(const RunningClock&) = delete;
  RunningClock& operator=(const RunningClock&) = delete;

  // As the main loop turns: the time now.
  Clock::time_point Turn() {
    const Clock::time_point now = Clock::now();
    turned_.store(now.time_since_epoch().count());
    const std::lock_guard lock(mutex_);
    Mark(now);
    return now;
  }

  // How long the process ran from `from` to `to`, as the marks so far tell.
  Clock::duration Ran(Clock::time_point from, Clock::time_point to) const {
    Clock::duration ran = std::max(to - from, Clock::duration::zero());
    const std::lock_guard lock(mutex_);
    for (const Pause& pause : pauses_) {
      const Clock::duration overlap =
          std::max(std::min(pause.end, to) - std::max(pause.begin, from), Clock::duration::zero());
      const Clock::duration span = pause.end - pause.begin;
      ran -= span == pause.paused ? overlap
                                  : Clock::duration(static_cast<Clock::rep>(static_cast<double>(overlap.count()) *
                                                                            static_cast<double>(pause.paused.count()) /
                                                                            static_cast<double>(span.count())));
    }
    return std::max(ran, Clock::duration::zero());
  }

 private:
  // From `begin` to `end`, of which `paused` was a pause; all of it, but where two were taken for one.
  struct Pause {
    Clock::time_point begin;
    Clock::time_point end;
    Clock::duration paused;
  };

  // The clock is safe to read in a signal handler: it reads the kernel's monotonic clock.
  static void OnContinued(int) {
    continued_at_.store(Clock::now().time_since_epoch().count());
    continued_.fetch_add(1);
  }

  // Marks the time while the main loop's turn takes long. It runs no signal handler of the host's.
  void Beat(const std::stop_token& stop) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::mutex waiting;
    std::condition_variable_any woken;
    std::unique_lock lock(waiting);
    while (!stop.stop_requested()) {
      const Clock::time_point now = Clock::now();
      const bool is_long = now - Clock::time_point(Clock::duration(turned_.load())) >= kLongTurn;
      if (is_long) {
        const std::lock_guard marking(mutex_);
        Mark(now);
      }
      // Until the main loop's turn would have taken long.
      const Clock::duration wait =
          is_long ? kBeat : Clock::time_point(Clock::duration(turned_.load())) + kLongTurn - now;
      woken.wait_for(lock, stop, std::max(wait, kBeat), [] { return false; });
    }
  }

  // Under mutex_.
  void Mark(Clock::time_point now) {
    if (now - marked_ > kGap) gap_.emplace(marked_, now);
    marked_ = std::max(marked_, now);
    const uint32_t continues = continued_.load();
    if (continues == continues_) return;
    continues_ = continues;
    const Clock::time_point continued{Clock::duration(continued_at_.load())};
    if (!gap_ || continued < gap_->first || continued > gap_->second + kHandled) return;
    const Clock::time_point end = std::min(continued, now);
    pauses_.push_back({gap_->first, end, end - gap_->first});
    gap_.reset();
    if (pauses_.size() > kMostPauses) {
      pauses_[1] = {pauses_[0].begin, pauses_[1].end, pauses_[0].paused + pauses_[1].paused};
      pauses_.erase(pauses_.begin());
    }
  }

  static inline std::atomic<Clock::rep> continued_at_ = 0;  // as the process was last continued
  static inline std::atomic<uint32_t> continued_ = 0;       // how often it has been

  std::atomic<Clock::rep> turned_ = Clock::now().time_since_epoch().count();  // as the main loop last turned
  mutable std::mutex mutex_;                                                  // over what follows
  uint32_t continues_;                                                        // as the last mark saw them
  Clock::time_point marked_ = Clock::now();
  std::optional<std::pair<Clock::time_point, Clock::time_point>> gap_;  // the last, between two marks
  std::vector<Pause> pauses_;
  std::jthread beat_;  // last, so that it ends before what it uses
};
