#pragma once

#include <cstdlib>

#include "base/main_thread.h"
#include "tests/support/sound_server.h"

namespace veltro::test {

// Makes the calling thread the host's main thread, and hides the machine's own cameras, screen and sound server.
inline void PrepareProcess() {
  setenv("VELTRO_CAMERAS", "none", 1);
  unsetenv("DISPLAY");
  setenv("PULSE_SERVER", kNoSoundServer, 1);
  CMainThreadHelp::GetInstance()->Init();
  base::UILoopProxyWin::GetInstance();
}

}  // namespace veltro::test
