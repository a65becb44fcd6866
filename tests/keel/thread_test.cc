#include "keel/thread.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "keel/sync.h"
#include "keel/task.h"
#include "tests/support/forked_child.h"
#include "tests/support/refused_threads.h"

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

// What a body throws does not leave its thread, which would end the process: the owner is told, or else the fault
// report.
TEST(ThreadTest, ABodyThatThrowsEndsItsThreadAndSaysWhy) {
  const test::RecordedFaults faults;
  kl::Thread("worker", [] { throw std::bad_alloc(); }).Join();
  EXPECT_THAT(faults.Take(1), testing::ElementsAre("The worker thread stopped: Cannot allocate memory"));

  std::string told;
  kl::Thread(
      "worker", [] { throw std::runtime_error("broken"); }, [&](const std::string& cause) { told = cause; })
      .Join();
  EXPECT_EQ(told, "broken");
  {
    const test::FailedThreadsNamed failed("worker");
    kl::Thread(
        "worker", [] { kl::FaultPoint(); }, [&](const std::string& cause) { told = cause; })
        .Join();
    EXPECT_EQ(told, "Cannot allocate memory");
    kl::Thread("other", [] { kl::FaultPoint(); }).Join();
  }
  EXPECT_TRUE(faults.Take().empty());
}

// A refused thread throws nothing: its body is dropped unrun, and the refusal is told in the system's words. A task
// that cannot have its thread does not start, takes no call, and can start once threads are to be had again.
TEST(ThreadTest, ARefusedThreadRunsNothingAndSaysWhy) {
  std::optional<test::RefusedThreads> refused(std::in_place, 1);
  bool ran_first = false, ran_second = false;
  auto owned = std::make_shared<int>();
  const std::weak_ptr<int> held = owned;
  kl::Thread first("first", [&] { ran_first = true; });
  kl::Thread second("second", [&ran_second, owned = std::move(owned)] { ran_second = true; });
  first.Join();
  EXPECT_TRUE(ran_first);
  EXPECT_TRUE(held.expired()) << "the refused body was kept";
  EXPECT_FALSE(second.joinable());
  EXPECT_EQ(second.error(), EAGAIN);
  EXPECT_EQ(kl::ThreadErrorText(second.error()), "Resource temporarily unavailable");

  const auto task = KLTaskCreate("refused");
  errno = 0;
  EXPECT_FALSE(task->Start());
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(kl::TaskRefusal("refused", errno),
            "the refused task could not start its thread: Resource temporarily unavailable");
  EXPECT_FALSE(task->IsStarted());
  EXPECT_FALSE(task->PushTask([] {}));
  refused.reset();
  EXPECT_FALSE(ran_second);
  ASSERT_TRUE(task->Start());
  EXPECT_TRUE(task->PushTaskAndWait([] {}));
  task->Stop();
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
