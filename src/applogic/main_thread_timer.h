#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "keel/timer.h"

namespace veltro::FlintKit {

// Single ticks that are timed on a named task and handled on the main thread, where the owner's state lives.
// Main thread only. A tick arrives only while its timer stands as it was set: one already on its way when the timer is
// killed, set again or stopped is dropped, so it can never be taken for the tick of a later setting. A tick that its
// task drops, for want of memory, is sent on again at once, with every other that is due, so that none is lost.
class MainThreadTimer {
 public:
  // `on_timer` must hold its owner weakly. `module` tags the log lines.
  MainThreadTimer(std::string name, const char* module, CKLTimer::OnTimer on_timer);
  ~MainThreadTimer() { Stop(); }

  // False, with errno saying why, when the task's thread could not be made; no timer can then be set.
  bool Start();
  // Kills every timer and ends the task.
  void Stop();

  // False, and no tick comes, unless the task is started.
  bool Set(kl::Milliseconds interval, uint32_t id);
  void Kill(uint32_t id);

 private:
  // Which setting of each id is current, and when it is due. The task reads it when a tick fires, the main thread
  // when the tick arrives.
  struct Settings {
    struct Setting {
      uint64_t serial = 0;
      kl::TimePoint due;
    };
    std::mutex mutex;  // guards both below
    std::map<uint32_t, Setting> current;
    uint64_t last = 0;
  };

  // Sends the tick of that setting to the main thread, which drops it unless the setting is still current then.
  static void Send(const std::shared_ptr<Settings>& settings, const CKLTimer::OnTimer& on_timer, uint32_t id,
                   uint64_t serial);

  const std::string name_;
  const char* const module_;
  const std::shared_ptr<Settings> settings_ = std::make_shared<Settings>();  // shared with ticks on their way
  const CScopePtr<CKLTaskBase> task_;
  CKLTimer timer_;
};

}  // namespace veltro::FlintKit
