#include <gmock/gmock.h>

#include "keel/wind_down.h"
#include "os/main_queue.h"
#include "tests/support/process.h"

// The thread sanitizer guesses the size of a plug-in's thread-local block from the bytes before it whenever the block
// happens to begin 16 bytes into a page, and then dies of the guess. The block comes from malloc, which it sees anyway.
extern "C" [[gnu::visibility("default")]] const char* __tsan_default_options() {
  return "intercept_tls_get_addr=0 suppressions='" TSAN_SUPPRESSIONS "'";
}

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  setenv("TSAN_OPTIONS", __tsan_default_options(), 0);  // for the programs that tests run
  veltro::test::PrepareProcess();
  const int status = RUN_ALL_TESTS();
  veltro::os::MainQueue::GetInstance().DropPending();
  veltro::kl::WindDownThreads();
  return status;
}
