/*
 * Checks the order in which posted calls run, how long a queued call keeps its owner, and which
 * class each error code falls into. Owner writes its calls and its own destruction into a recorder
 * that outlives it, so one list of texts shows both order and lifetime.
 */
#include "base/posted_call.h"

#include <gmock/gmock.h>

#include "base/error_code_map.h"
#include "tests/support/wait.h"

namespace veltro {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

struct Owner : CRefCountSafe {
  explicit Owner(test::Recorder<std::string>& seen) : seen(seen) {}
  ~Owner() override { seen.Add("destroyed"); }
  void Note(const std::string& text) { seen.Add(text); }

  test::Recorder<std::string>& seen;
  WeakOwner<Owner> weak{this};
};

class PostedCallTest : public testing::Test {
 protected:
  PostedCallTest() { task_->Start(); }

  test::Recorder<std::string> seen_;
  CScopePtr<Owner> owner_ = MakeRef<Owner>(seen_);
  CScopePtr<CKLTaskBase> task_ = KLTaskCreate("worker");
};

TEST_F(PostedCallTest, BothWaysToTheMainThreadShareOneOrder) {
  // The main thread waits here, so 1, 2 and 3 stay queued until Take. A call aimed at the thread
  // it is made on runs at once, ahead of them.
  RunOnAndWait(task_, [&] {
    RunOnMain(owner_, &Owner::Note, "1");
    PostToMain(owner_, &Owner::Note, "2");
    RunOnMain(owner_, &Owner::Note, "3");
    RunOn(task_, owner_, &Owner::Note, "inline on the task");
  });
  PostToMain(owner_, &Owner::Note, "4");
  RunOnMain(owner_, &Owner::Note, "inline on main");
  EXPECT_THAT(seen_.Take(6), ElementsAre("inline on the task", "inline on main", "1", "2", "3", "4"));
}

TEST_F(PostedCallTest, ACountedOwnerIsKeptAliveAndAWeakOneIsSkipped) {
  // Holds the task until both calls are queued and owner_ is dropped. The strong call then has the
  // last reference and gives it up after running, so the weak one finds no owner.
  CKLEvent go;
  task_->PushTask([&] { go.Wait(); });
  RunOn(task_, owner_.get(), &Owner::Note, "strong");
  RunOn(task_, owner_->weak, &Owner::Note, "weak");
  owner_ = nullptr;
  EXPECT_THAT(seen_.Take(), IsEmpty());
  go.Post();
  test::Settle();
  EXPECT_THAT(seen_.Take(), ElementsAre("strong", "destroyed"));
}

TEST(ErrorCodeMap, GivesEveryResultAClass) {
  std::string app, room;
  for (uint32_t result = 0; result <= 35; ++result) {
    app += std::to_string(CErrorCodeMap::ConvertAppMultiCsError(result) % 100) + ' ';
  }
  for (int32_t result = 1; result >= -20; --result) {
    room += std::to_string(CErrorCodeMap::ConvertInterMultiCsError(result) % 100) + ' ';
  }
  EXPECT_EQ(app, "0 3 2 3 3 5 3 3 1 3 2 1 5 2 2 3 1 2 3 7 1 7 3 1 7 2 2 2 2 9 5 5 1 4 2 1 ");
  EXPECT_EQ(room, "1 0 0 5 2 2 2 5 5 4 8 9 10 3 2 3 5 2 1 1 5 1 ");
}

}  // namespace
}  // namespace veltro
