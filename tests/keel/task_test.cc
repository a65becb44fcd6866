#include "keel/task.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

#include "keel/clock_control.h"
#include "keel/thread.h"
#include "keel/timer.h"
#include "tests/support/refused_threads.h"
#include "tests/support/wait.h"

namespace veltro {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class TaskTest : public testing::Test {
 protected:
  TaskTest() { task_->Start(); }

  test::FrozenClock clock_;
  test::Recorder<uint32_t> seen_;
  CScopePtr<CKLTaskBase> task_ = KLTaskCreate("worker");
};

TEST_F(TaskTest, RunsCallsInOrderOnItsNamedThreadAndCanBeRestarted) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(task_->Start());
    for (uint32_t i = 1; i <= 3; ++i) task_->PushTask([this, i] { seen_.Add(i); });
    EXPECT_TRUE(task_->PushTaskAndWait([&] {
      EXPECT_STREQ(klthread_getname(), "worker");
      EXPECT_EQ(klthread_selfid(), task_->getthreadid());
      EXPECT_TRUE(task_->PushTaskAndWait([&] { seen_.Add(4); }));
    }));
    EXPECT_THAT(seen_.Take(), ElementsAre(1, 2, 3, 4));
    task_->Stop();
    EXPECT_FALSE(task_->PushTask([] {}));
    EXPECT_FALSE(task_->PushTaskAndWait([] { FAIL(); }));
  }
}

TEST_F(TaskTest, StoppingDropsQueuedCallsAndReleasesTheirWaiters) {
  CKLEvent waiter_started;
  CKLEvent waiter_released;
  task_->PushTask([&] {
    waiter_started.Wait();
    EXPECT_FALSE(waiter_released.Wait(20ms));
    task_->Stop();
    waiter_released.Wait();
  });
  waiter_started.Post();
  EXPECT_FALSE(task_->PushTaskAndWait([] { FAIL(); }));
  waiter_released.Post();
  task_->Stop();
}

TEST_F(TaskTest, EndsWhenReleasedOnItsOwnThread) {
  CKLEvent released;
  task_->PushTask([&] {
    released.Wait();
    task_ = nullptr;
    seen_.Add(1);
  });
  released.Post();
  EXPECT_THAT(seen_.Take(1), ElementsAre(1));
  kl::JoinOrphanThreads();
}

TEST_F(TaskTest, TimersTickRestartAndDieByTheirIds) {
  CKLTimer timer(task_, [&](uint32_t id) {
    EXPECT_TRUE(task_->IsCurrent());
    seen_.Add(id);
  });
  timer.SetTimer(1s, 0, CKLTimer::kPeriodic);
  timer.SetTimer(1500ms, 7, CKLTimer::kOnce);
  test::Elapse(1400ms);
  timer.SetTimer(1s, 7, CKLTimer::kOnce);
  test::Elapse(900ms);
  EXPECT_THAT(seen_.Take(), ElementsAre(0, 0));
  test::Elapse(1700ms);
  EXPECT_THAT(seen_.Take(), ElementsAre(7, 0, 0));

  test::Elapse(10s, 10s);
  EXPECT_THAT(seen_.Take(), ElementsAre(0)) << "missed ticks are skipped";
  timer.KillTimer(CKLTimer::kAllTimers);
  test::Elapse(2s);
  EXPECT_THAT(seen_.Take(), IsEmpty());
}

TEST_F(TaskTest, KillingWaitsForTheRunningTickEvenIfThatRearms) {
  CKLEvent entered;
  CKLEvent killed;
  CKLTimer timer(nullptr, [&](uint32_t id) {
    entered.Post();
    EXPECT_FALSE(killed.Wait(50ms));
    timer.SetTimer(1s, id, CKLTimer::kOnce);
    seen_.Add(id);
  });
  timer.SetTimer(0ms, 3, CKLTimer::kOnce);
  entered.Wait();
  timer.KillTimer(3);
  killed.Post();
  EXPECT_THAT(seen_.Take(), ElementsAre(3));
  EXPECT_FALSE(timer.IsSet(3));
}

TEST_F(TaskTest, ATimerMayBeDestroyedInsideItsTick) {
  std::optional<CKLTimer> timer;
  timer.emplace(nullptr, [&](uint32_t id) {
    timer.reset();
    seen_.Add(id);
  });
  timer->SetTimer(1s, 5, CKLTimer::kPeriodic);
  test::Elapse(3s, 1s);
  EXPECT_THAT(seen_.Take(1), ElementsAre(5));
  kl::JoinOrphanThreads();
}

// A timer that cannot tick says so, sets nothing, and can be set once its thread can be made.
TEST_F(TaskTest, ATimerWhoseTaskCannotRunSetsNothingAndSaysWhy) {
  CKLTimer own(nullptr, [&](uint32_t id) { seen_.Add(id); });
  const auto [set, error] = test::RefusingThreadsAfter(0, [&] {
    errno = 0;
    const bool set = own.SetTimer(1s, 1, CKLTimer::kOnce);
    return std::pair(set, errno);
  });
  EXPECT_FALSE(set);
  EXPECT_EQ(error, EAGAIN);
  EXPECT_FALSE(own.IsSet(1));

  task_->Stop();
  CKLTimer on_stopped(task_, [&](uint32_t id) { seen_.Add(id); });
  EXPECT_FALSE(on_stopped.SetTimer(1s, 2, CKLTimer::kOnce));
  EXPECT_FALSE(on_stopped.IsSet(2));

  EXPECT_TRUE(own.SetTimer(1s, 3, CKLTimer::kOnce));
  test::Elapse(1s);
  EXPECT_THAT(seen_.Take(1), ElementsAre(3));
}

// A call, a tick or a fault point that throws would end the process: the call is dropped, which releases whoever waits
// on it, one line says why, and the task goes on. A fault that lasts is told at each tenfold count.
TEST_F(TaskTest, ACallThatThrowsIsDroppedWithALineAndTheTaskGoesOn) {
  const struct {
    const char* how;
    std::function<void()> fail;
    const char* cause;
  } kCases[] = {
      {"want of memory", [] { throw std::bad_alloc(); }, "Cannot allocate memory"},
      {"an exception", [] { throw std::runtime_error("broken"); }, "broken"},
      {"anything else", [] { throw 7; }, "an unknown exception"},
  };
  for (const auto& [how, fail, cause] : kCases) {
    SCOPED_TRACE(how);
    const test::RecordedFaults faults;
    task_ = KLTaskCreate("worker");
    ASSERT_TRUE(task_->Start());
    for (int call = 1; call <= 12; ++call) task_->PushTask(fail);
    EXPECT_FALSE(task_->PushTaskAndWait([&] { fail(); }));
    EXPECT_TRUE(task_->PushTaskAndWait([&] { seen_.Add(1); }));
    EXPECT_THAT(seen_.Take(), ElementsAre(1));
    const std::string line = std::string("The worker task dropped a call that failed: ") + cause;
    EXPECT_THAT(faults.Take(2), ElementsAre(line, line + " (10 calls so far)"));
  }
}

TEST_F(TaskTest, ItsOwnerIsToldOfEachDroppedCallOnTheTasksThread) {
  const test::RecordedFaults faults;
  test::Recorder<std::string> causes;
  task_->SetDroppedCallHandler([&](const std::string& cause) {
    EXPECT_TRUE(task_->IsCurrent());
    causes.Add(cause);
    throw std::bad_alloc();  // the handler's own failure is dropped too
  });
  for (int call = 1; call <= 3; ++call) task_->PushTask([] { throw std::bad_alloc(); });
  EXPECT_TRUE(task_->PushTaskAndWait([&] { seen_.Add(1); }));
  EXPECT_THAT(causes.Take(), ElementsAre("Cannot allocate memory", "Cannot allocate memory", "Cannot allocate memory"));
  EXPECT_THAT(faults.Take(1), ElementsAre("The worker task dropped a call that failed: Cannot allocate memory"));

  task_->SetDroppedCallHandler(nullptr);
  EXPECT_FALSE(task_->PushTaskAndWait([] { throw std::bad_alloc(); }));
  EXPECT_TRUE(task_->PushTaskAndWait([&] { seen_.Add(2); }));
  EXPECT_THAT(seen_.Take(), ElementsAre(1, 2));
  EXPECT_THAT(causes.Take(), ElementsAre());
}

TEST_F(TaskTest, AFaultPointOrATickThatThrowsIsDroppedAndTheTaskGoesOn) {
  const test::RecordedFaults faults;
  {
    const test::FailedThreadsNamed failed("worker");
    EXPECT_FALSE(task_->PushTaskAndWait([] { FAIL(); }));
  }
  EXPECT_THAT(faults.Take(1), ElementsAre("The worker task dropped a call that failed: Cannot allocate memory"));

  task_ = KLTaskCreate("worker");
  ASSERT_TRUE(task_->Start());
  CKLTimer timer(task_, [&](uint32_t id) {
    seen_.Add(id);
    throw std::bad_alloc();
  });
  ASSERT_TRUE(timer.SetTimer(1s, 1, CKLTimer::kPeriodic));
  test::Elapse(1s);
  EXPECT_THAT(seen_.Take(1), ElementsAre(1));
  test::Elapse(1s);
  EXPECT_THAT(seen_.Take(1), ElementsAre(1));
  timer.KillTimer(1);  // waits for no tick that has thrown
  EXPECT_THAT(faults.Take(), ElementsAre("The worker task dropped a call that failed: Cannot allocate memory"));
}

TEST(Clock, TicksBeginADayInAndWrapAtThirtyTwoBits) {
  const test::FrozenClock frozen;
  const uint32_t first = kl_gettickcount();
  EXPECT_GE(first, 24u * 60 * 60 * 1000) << "a tick of 0 must stand for long ago";
  kl::AdvanceClock(kl::Milliseconds((int64_t{1} << 32) - first + 5));
  EXPECT_EQ(kl_gettickcount(), 5u);
  EXPECT_EQ(static_cast<uint32_t>(kl_gettickcount() - first), (uint64_t{1} << 32) - first + 5);
}

}  // namespace
}  // namespace veltro
