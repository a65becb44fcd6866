/*
 * Checks four shared helpers: the work task, the session registry, the integer settings read from
 * ini files, and the clamped averages. The work task tests are about lifetime: holders that exist
 * together share one thread, and the last to go ends it, even when it goes on that very thread.
 * The other tests call their functions directly and compare the results.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <optional>

#include "keel/wind_down.h"
#include "os/paths.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"
#include "zorsdk/common/average.h"
#include "zorsdk/common/session_registry.h"
#include "zorsdk/common/tuning_files.h"
#include "zorsdk/common/work_task.h"

namespace veltro {
namespace {

// A living thread has a directory under /proc/self/task, named by its id. It can outlast the
// thread's last work a little, hence the waiting.
bool ThreadEnds(uint32_t id) {
  return test::WaitUntil([id] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(id)); });
}

TEST(WorkTask, RunsFromItsFirstHolderToItsLast) {
  std::optional<CZorWorkTaskHelper> first(std::in_place), second(std::in_place);
  const uint32_t thread = (*first)->getthreadid();
  EXPECT_EQ(first->get(), second->get());
  first.reset();
  EXPECT_TRUE((*second)->PushTaskAndWait([] { EXPECT_STREQ(klthread_getname(), "ZORSDK"); }));
  second.reset();
  EXPECT_TRUE(ThreadEnds(thread));
  EXPECT_TRUE(CZorWorkTaskHelper()->PushTaskAndWait([] {}));
}

TEST(WorkTask, EndsWhenItsLastHolderDiesOnIt) {
  std::optional<CZorWorkTaskHelper> holder(std::in_place);
  const uint32_t thread = (*holder)->getthreadid();
  CKLEvent pushed;
  (*holder)->PushTask([&] {
    // Holds the task back until PushTask has returned, since the reset destroys the helper through
    // which that call is made.
    pushed.Wait();
    holder.reset();
  });
  pushed.Post();
  EXPECT_TRUE(ThreadEnds(thread));
  kl::JoinOrphanThreads();
}

TEST(WorkTask, WindingDownWaitsForALastHolderThatIsHandedOnAndSlowToDie) {
  struct Owner {
    ~Owner() {
      hold.reset();
      CKLEvent().Wait(20ms);
      gone = true;
    }
    std::atomic<bool>& gone;
    std::optional<CZorWorkTaskHelper> hold{std::in_place};
  };
  std::atomic<bool> gone = false;
  std::shared_ptr<Owner> owner(new Owner{gone});
  // A plain pointer, because owner is about to be moved away and a second helper would keep the
  // thread alive.
  CKLTaskBase* task = owner->hold->get();
  task->PushTask([task, owner = std::move(owner)]() mutable {
    CKLEvent().Wait(20ms);
    // The owner dies with this second closure, on the task's own thread. Winding down has to
    // outlast its destructor, which still writes to the local variable gone.
    task->PushTask([owner = std::move(owner)] {});
  });
  kl::WindDownThreads();
  EXPECT_TRUE(gone);
}

TEST(WorkTask, HoldersComeAndGoOnManyThreads) {
  std::vector<kl::Thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back("holder", [] {
      for (int round = 0; round < 50; ++round) {
        EXPECT_TRUE(CZorWorkTaskHelper()->PushTaskAndWait([] { const CZorWorkTaskHelper nested; }));
      }
    });
  }
}

TEST(SessionRegistry, HoldsASessionOnceAndLetsItsDestructorComeBack) {
  struct Session : CRefCountSafe {
    // Runs inside the outer removal, which must have taken the entry out before dropping the last
    // reference.
    ~Session() override { EXPECT_FALSE(ZORAPI_RemoveSession(this)); }
  };
  CScopePtr<Session> holder = MakeRef<Session>();
  Session* const session = holder;
  ZORAPI_AddSession(session);
  ZORAPI_AddSession(session);
  holder = nullptr;
  EXPECT_EQ(session->RefCount(), 1);
  EXPECT_TRUE(ZORAPI_RemoveSession(session));
}

TEST(TuningFiles, AreReadBesideTheExecutable) {
  const auto file = os::ExecutableDirectory() / "EngineCfg.ini";
  test::WriteFile(file, "[Net]\r\nMtu = 1200x\r\nmtu=1\r\nMask=0x10\r\nLow=-3\r\nWord=abc\r\nEmpty=\r\n");
  // Case is ignored, and the first Mtu wins over the second. Trailing letters are cut off, a word
  // gives 0, and an empty value gives the default.
  const std::pair<const char*, int> kCases[] = {{"MTU", 1200}, {"Mask", 16},    {"Low", -3}, {"Word", 0},
                                                {"Empty", 99}, {"Missing", 99}, {"", 99},    {nullptr, 99}};
  for (const auto& [key, value] : kCases) EXPECT_EQ(GetEngineCfgInt("net", key, 99), value);
  EXPECT_EQ(GetUdtCfgInt("Net", "Mtu", 99), 99);
  std::filesystem::remove(file);
}

TEST(Average, SkipsZerosAndClamps) {
  using Values = std::vector<uint32_t>;
  EXPECT_EQ(AverageNonZeroClamped(Values{0, 30, 90}, Values{4, 0, 0}), (ClampedMeans{50, 5}));
  EXPECT_EQ(AverageNonZeroClamped(Values{0, 0, 0}, Values{10, 0, 21}), (ClampedMeans{5, 15}));
  EXPECT_EQ(AverageNonZeroClamped(Values{0}, Values{0}), std::nullopt);
}

}  // namespace
}  // namespace veltro
