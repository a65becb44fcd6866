// The session's end on a thread that has no memory left.
#include <thread>

#include "tests/support/failing_allocations.h"
#include "tests/zorsdk/session/session_fixture.h"

namespace veltro::test {
namespace {

using SessionEnd = SessionTest;

// The last reference goes on a thread of the engine's, which must hand the media to the work thread, as memory runs out
// there: the session ends without ending the process, and the media is taken down on the work thread.
TEST_F(SessionEnd, TheLastReferenceMayGoOnAnotherThreadThatHasNoMemoryLeft) {
  if (kWhyNoFailingAllocations) GTEST_SKIP() << kWhyNoFailingAllocations;
  Enter();
  StartSound();
  std::thread([this] {
    const AllocationsFailAfter none(0);
    session = nullptr;
  }).join();
  Settle();
  EXPECT_TRUE(WaitUntil([&] { return !engine->IsStarted(AvoxSide::kAudioCapture); }));
  EXPECT_FALSE(engine->IsStarted(AvoxSide::kAudioPlayback));
}

}  // namespace
}  // namespace veltro::test
