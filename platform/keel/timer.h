#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "keel/clock.h"
#include "keel/task.h"

namespace veltro {

// Any number of timers, told apart by id, that tick on one task. Any thread.
//
// Killing a timer waits for its tick if that is running on another thread, so never kill one (or destroy this object)
// under a lock that the tick takes. Setting one never waits. Inside a tick all is allowed, destroying this object too.
class CKLTimer {
 public:
  enum Mode { kPeriodic = 0, kOnce = 1 };
  static constexpr uint32_t kAllTimers = 0xFFFFFFFF;

  using OnTimer = std::function<void(uint32_t id)>;

  // Ticks on `task`; with none, on a thread of its own, which starts with the first timer.
  CKLTimer(CScopePtr<CKLTaskBase> task, OnTimer on_timer);
  CKLTimer(const CKLTimer&) = delete;
  ~CKLTimer();

  // Setting a live id restarts it. A periodic timer that falls behind skips the ticks it missed. False, and the id is
  // not set, when the task is not running; errno says why when the timer's own thread could not be made.
  bool SetTimer(kl::Milliseconds interval, uint32_t id, Mode mode);

  // Afterwards no tick of that id starts, and none is running on another thread.
  void KillTimer(uint32_t id);

  bool IsSet(uint32_t id) const;

 private:
  class Schedule;

  const bool owns_task_;
  const CScopePtr<CKLTaskBase> task_;
  const std::shared_ptr<Schedule> schedule_;  // shared with a running tick
};

}  // namespace veltro
