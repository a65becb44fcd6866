#include "keel/thread.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "keel/sync.h"
#include "tests/support/forked_child.h"

namespace veltro {
namespace {

TEST(ThreadTest, IsNamedAndHasTheKernelsId) {
  uint32_t id = 0;
  std::string name;
  kl::Thread("worker", [&] {
    id = klthread_selfid();
    name = klthread_getname();
  }).Join();
  EXPECT_EQ(name, "worker");
  EXPECT_NE(id, klthread_selfid());
  EXPECT_EQ(klthread_selfid(), static_cast<uint32_t>(gettid()));
}

// A host may fork while the library's threads run and let each other go. The child has none of them: it waits for
// none of them, and takes none of their ids.
TEST(ThreadTest, AForkedChildHasItsOwnIdAndNoOrphansToJoin) {
  if (test::kForks == 0) GTEST_SKIP() << test::kWhyNoForks;
  const uint32_t parent_id = klthread_selfid();
  std::atomic<bool> stop = false;
  kl::Thread churn("churn", [&] {
    while (!stop) {
      std::optional<kl::Thread> orphan;
      CKLEvent started, let_go;
      orphan.emplace("orphan", [&] {
        started.Wait();
        orphan->Join();  // from its own thread: it is let go
        let_go.Post();
      });
      started.Post();
      let_go.Wait();
      for (int i = 0; i < 100; ++i) kl::JoinOrphanThreads();
    }
  });
  const struct Stop {
    std::atomic<bool>& stop;
    ~Stop() { stop = true; }
  } stopping{stop};

  for (int round = 0; round < test::kForks; ++round) {
    ASSERT_EQ(test::ForkAndExit([&] {
                kl::JoinOrphanThreads();
                return klthread_selfid() == static_cast<uint32_t>(getpid()) && klthread_selfid() != parent_id ? 0 : 3;
              }).status,
              0)
        << "round " << round;
  }
  EXPECT_EQ(klthread_selfid(), parent_id);
}

}  // namespace
}  // namespace veltro
