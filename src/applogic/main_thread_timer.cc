/*
 * Times ticks on a task's thread and runs their handler on the main thread, with serial numbers to
 * tell a current tick from a stale one. Set records a new serial and due time, then arms a
 * one-shot timer. When it fires, the task looks up the serial and posts it, and the main thread
 * calls the handler if that serial still stands. Both threads share the table of settings under
 * its mutex.
 */
#include "applogic/main_thread_timer.h"

#include <utility>
#include <vector>

#include "base/log.h"
#include "base/main_thread.h"

namespace veltro::FlintKit {

MainThreadTimer::MainThreadTimer(std::string name, const char* module, CKLTimer::OnTimer on_timer)
    : name_(std::move(name)),
      module_(module),
      task_(KLTaskCreate(name_)),
      timer_(task_, [settings = settings_, on_timer](uint32_t id) {
        uint64_t serial = 0;
        {
          std::lock_guard lock(settings->mutex);
          const auto found = settings->current.find(id);
          if (found == settings->current.end()) return;
          serial = found->second.serial;
        }
        Send(settings, on_timer, id, serial);
      }) {
  // Only ticks run on the task, so a dropped call was one that was due; one sent twice arrives once.
  task_->SetDroppedCallHandler([settings = settings_, on_timer = std::move(on_timer)](const std::string&) {
    std::vector<std::pair<uint32_t, uint64_t>> due;
    {
      const kl::TimePoint now = kl::Clock::now();
      std::lock_guard lock(settings->mutex);
      for (const auto& [id, setting] : settings->current) {
        if (setting.due <= now) due.emplace_back(id, setting.serial);
      }
    }
    for (const auto& [id, serial] : due) Send(settings, on_timer, id, serial);
  });
}

void MainThreadTimer::Send(const std::shared_ptr<Settings>& settings, const CKLTimer::OnTimer& on_timer, uint32_t id,
                           uint64_t serial) {
  base::UILoopProxyWin::GetInstance()->PostTask([settings, on_timer, id, serial] {
    {
      std::lock_guard lock(settings->mutex);
      const auto found = settings->current.find(id);
      if (found == settings->current.end() || found->second.serial != serial) return;
      // Erasing before the call lets a second copy of the same tick find nothing, and leaves alone
      // a new setting that the handler makes for this id.
      settings->current.erase(found);
    }
    // The mutex is released by now because the handler may call Set or Kill, which lock it again.
    on_timer(id);
  });
}

bool MainThreadTimer::Start() {
  if (task_->IsStarted()) return true;
  if (!task_->Start()) return false;
  VELTRO_LOG(kLogTrace, module_, "THREAD. %s task start. thread id = %u.", name_.c_str(), task_->getthreadid());
  return true;
}

void MainThreadTimer::Stop() {
  timer_.KillTimer(CKLTimer::kAllTimers);
  {
    std::lock_guard lock(settings_->mutex);
    settings_->current.clear();
  }
  if (!task_->IsStarted()) return;
  task_->Stop();
  VELTRO_LOG(kLogTrace, module_, "THREAD. %s task stop.", name_.c_str());
}

// Killing first waits for a tick of the old setting that is firing, so that it cannot read the new one.
bool MainThreadTimer::Set(kl::Milliseconds interval, uint32_t id) {
  timer_.KillTimer(id);
  {
    std::lock_guard lock(settings_->mutex);
    // Recorded before the timer is armed, or a short interval could fire and find no entry. If an
    // id set with serial 1 is set again with serial 2, a posted tick of 1 fails the comparison in
    // Send.
    settings_->current[id] = {++settings_->last, kl::Clock::now() + interval};
  }
  if (timer_.SetTimer(interval, id, CKLTimer::kOnce)) return true;
  std::lock_guard lock(settings_->mutex);
  settings_->current.erase(id);
  return false;
}

void MainThreadTimer::Kill(uint32_t id) {
  timer_.KillTimer(id);
  std::lock_guard lock(settings_->mutex);
  settings_->current.erase(id);
}

}  // namespace veltro::FlintKit
