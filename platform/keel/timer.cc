#include "keel/timer.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <optional>

namespace veltro {

// Uses the task only for ids that are set, and the timer, which holds the task, kills them all before it goes.
class CKLTimer::Schedule : public std::enable_shared_from_this<Schedule> {
 public:
  Schedule(CKLTaskBase& task, OnTimer on_timer) : task_(task), on_timer_(std::move(on_timer)) {}

  void Set(kl::Milliseconds interval, uint32_t id, Mode mode) {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[id];
    task_.Cancel(entry.alarm);
    entry.period = mode == kPeriodic ? std::max(interval, 1ms) : 0ms;
    Arm(id, entry, kl::Clock::now() + interval);
  }

  void Kill(uint32_t id) {
    const auto covers = [id](uint32_t other) { return id == kAllTimers || id == other; };
    std::unique_lock lock(mutex_);
    // A tick that is waited for may set its timer again.
    for (;; tick_ended_.wait(lock)) {
      std::erase_if(entries_, [&](const auto& entry) {
        if (covers(entry.first)) task_.Cancel(entry.second.alarm);
        return covers(entry.first);
      });
      if (!ticking_ || !covers(*ticking_) || task_.IsCurrent()) return;
    }
  }

  bool IsSet(uint32_t id) {
    std::lock_guard lock(mutex_);
    return entries_.contains(id);
  }

 private:
  struct Entry {
    kl::Milliseconds period{};  // zero for a single tick
    CKLTaskBase::Alarm alarm;
    uint64_t serial = 0;
  };

  void Arm(uint32_t id, Entry& entry, kl::TimePoint due) {
    entry.serial = ++last_serial_;
    entry.alarm = task_.PushTaskAt(due, [weak = weak_from_this(), id, serial = entry.serial] {
      if (const auto self = weak.lock()) self->Tick(id, serial);
    });
  }

  void Tick(uint32_t id, uint64_t serial) {
    std::unique_lock lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.serial != serial) return;
    if (Entry& entry = found->second; entry.period == 0ms) {
      entries_.erase(found);
    } else {
      const kl::TimePoint now = kl::Clock::now();
      const kl::TimePoint next = entry.alarm.due + entry.period;
      Arm(id, entry, next > now ? next : now + entry.period);
    }
    ticking_ = id;
    lock.unlock();
    // Also when the tick throws, and its task drops it: a kill that waits for the tick is released.
    const struct TickEnd {
      Schedule& schedule;
      ~TickEnd() {
        const std::lock_guard lock(schedule.mutex_);
        schedule.ticking_.reset();
        schedule.tick_ended_.notify_all();
      }
    } tick_end{*this};
    on_timer_(id);
  }

  CKLTaskBase& task_;
  const OnTimer on_timer_;
  std::mutex mutex_;  // guards all below
  std::condition_variable tick_ended_;
  std::map<uint32_t, Entry> entries_;
  std::optional<uint32_t> ticking_;
  uint64_t last_serial_ = 0;
};

CKLTimer::CKLTimer(CScopePtr<CKLTaskBase> task, OnTimer on_timer)
    : owns_task_(!task),
      task_(task ? std::move(task) : KLTaskCreate("KLTimer")),
      schedule_(std::make_shared<Schedule>(*task_, std::move(on_timer))) {}

CKLTimer::~CKLTimer() { KillTimer(kAllTimers); }

bool CKLTimer::SetTimer(kl::Milliseconds interval, uint32_t id, Mode mode) {
  if (owns_task_ && !task_->IsStarted() && !task_->Start()) return false;
  if (!task_->IsStarted()) return false;  // its alarm would be dropped
  schedule_->Set(interval, id, mode);
  return true;
}

void CKLTimer::KillTimer(uint32_t id) { schedule_->Kill(id); }

bool CKLTimer::IsSet(uint32_t id) const { return schedule_->IsSet(id); }

}  // namespace veltro
