#include <gmock/gmock.h>

#include <cstdlib>

#include "base/main_thread.h"
#include "keel/wind_down.h"
#include "os/main_queue.h"

// The thread that runs the tests is the host's main thread.
int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // No test sees the machine's own cameras or screen.
  setenv("VELTRO_CAMERAS", "none", 1);
  unsetenv("DISPLAY");
  veltro::CMainThreadHelp::GetInstance()->Init();
  veltro::base::UILoopProxyWin::GetInstance();
  const int status = RUN_ALL_TESTS();
  veltro::os::MainQueue::GetInstance().DropPending();
  veltro::kl::WindDownThreads();
  return status;
}
