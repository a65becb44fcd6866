#include <gmock/gmock.h>

#include <cstdlib>

#include "base/main_thread.h"
#include "keel/wind_down.h"
#include "os/main_queue.h"
#include "tests/support/sound_server.h"

// These libraries synchronise with atomic operations that the thread sanitizer cannot see: libpulse hands buffers from
// one connection to another, and httplib's workers share a static that the first of them makes. Only the libraries' own
// allocating and copying is hidden, and no access of ours.
extern "C" [[gnu::visibility("default")]] const char* __tsan_default_suppressions() {
  return "called_from_lib:libpulse.so\n"
         "called_from_lib:libpulsecommon\n"
         "called_from_lib:libcpp-httplib.so\n";
}

// The thread that runs the tests is the host's main thread.
int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // No test sees the machine's own cameras, screen or sound server.
  setenv("VELTRO_CAMERAS", "none", 1);
  unsetenv("DISPLAY");
  setenv("PULSE_SERVER", veltro::test::kNoSoundServer, 1);
  veltro::CMainThreadHelp::GetInstance()->Init();
  veltro::base::UILoopProxyWin::GetInstance();
  const int status = RUN_ALL_TESTS();
  veltro::os::MainQueue::GetInstance().DropPending();
  veltro::kl::WindDownThreads();
  return status;
}
