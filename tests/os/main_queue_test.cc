#include "os/main_queue.h"

#include <gmock/gmock.h>
#include <poll.h>

#include <optional>
#include <thread>

#include "keel/clock.h"
#include "keel/thread.h"
#include "tests/support/descriptors.h"

namespace veltro::os {
namespace {

bool IsReadable(const MainQueue& queue) {
  pollfd readable{.fd = queue.descriptor(), .events = POLLIN};
  return poll(&readable, 1, 0) == 1;
}

TEST(MainQueue, IsReadableExactlyWhileCallsWaitAndRunsOneRoundAtATime) {
  MainQueue queue;
  std::string order;
  EXPECT_FALSE(IsReadable(queue));
  const kl::Thread poster("poster", [&] {
    queue.Post([&] {
      order += 'a';
      queue.Post([&] { order += 'b'; });
    });
  });
  EXPECT_EQ(queue.RunPending(-1ms), 1u);
  EXPECT_TRUE(IsReadable(queue));
  EXPECT_EQ(queue.RunPending(0ms), 1u);
  EXPECT_FALSE(IsReadable(queue));
  EXPECT_EQ(order, "ab");
}

TEST(MainQueue, WithoutADescriptorItStillWakesForACall) {
  if (test::kWhyDescriptorsLast) GTEST_SKIP() << test::kWhyDescriptorsLast;
  std::optional<test::DescriptorsUsedUp> used_up(std::in_place);
  MainQueue queue;
  used_up.reset();
  EXPECT_EQ(queue.descriptor(), -1);
  const kl::Thread poster("poster", [&] {
    std::this_thread::sleep_for(50ms);  // so that the wait has begun, mostly
    queue.Post([] {});
  });
  EXPECT_EQ(queue.RunPending(-1ms), 1u);
  EXPECT_EQ(queue.RunPending(20ms), 0u);
}

TEST(MainQueue, ACallMayDropThoseBehindIt) {
  MainQueue queue;
  queue.Post([&] { queue.DropPending(); });
  queue.Post([] { FAIL(); });
  EXPECT_EQ(queue.RunPending(0ms), 1u);
  EXPECT_FALSE(IsReadable(queue));
}

}  // namespace
}  // namespace veltro::os
