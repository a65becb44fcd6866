/*
 * Checks that the sonde calls its function every 20 ms between Start and Stop, and that Stop waits
 * for a call under way.
 */
#include "zorsdk/media/virtual_sonde.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/wait.h"

namespace veltro {
namespace {

TEST(VirtualSonde, PullsEvery20MsWhileItRuns) {
  const test::FrozenClock clock;
  std::atomic<int> pulls = 0;
  CZorVirtualSonde sonde([&](CZorVirtualSonde::Buffer) { ++pulls; });
  test::Elapse(40ms, 20ms);
  EXPECT_EQ(pulls, 0);

  // The 40 ms spent stopped are not made up for after the second start.
  for (const int expected : {5, 10}) {
    sonde.Start();
    test::Elapse(100ms, 10ms);
    sonde.Stop();
    test::Elapse(40ms, 20ms);
    EXPECT_EQ(pulls, expected);
  }
}

TEST(VirtualSonde, StopWaitsForThePullUnderWay) {
  std::atomic<bool> pulling = false;
  CKLEvent stopped;
  CZorVirtualSonde sonde([&](CZorVirtualSonde::Buffer) {
    pulling = true;
    // Must time out: an early return from Stop would post the event during this wait.
    EXPECT_FALSE(stopped.Wait(100ms));
    pulling = false;
  });
  sonde.Start();
  ASSERT_TRUE(test::WaitUntil([&] { return pulling.load(); }));
  sonde.Stop();
  EXPECT_FALSE(pulling);
  stopped.Post();
}

}  // namespace
}  // namespace veltro
