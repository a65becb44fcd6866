#pragma once

#include <string>

#include "keel/timer.h"

namespace veltro::FlintKit {

// Single ticks that are timed on a named task and handled on the main thread, where the owner's state lives.
// Main thread only. A tick that is already on its way still arrives after `Kill`.
class MainThreadTimer {
 public:
  // `on_timer` must hold its owner weakly. `module` tags the log lines.
  MainThreadTimer(std::string name, const char* module, CKLTimer::OnTimer on_timer);
  ~MainThreadTimer() { Stop(); }

  void Start();
  // Kills every timer and ends the task.
  void Stop();

  void Set(kl::Milliseconds interval, uint32_t id) { timer_.SetTimer(interval, id, CKLTimer::kOnce); }
  void Kill(uint32_t id) { timer_.KillTimer(id); }

 private:
  const std::string name_;
  const char* const module_;
  const CScopePtr<CKLTaskBase> task_;
  CKLTimer timer_;
};

}  // namespace veltro::FlintKit
