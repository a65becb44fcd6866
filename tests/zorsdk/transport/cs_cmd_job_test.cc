/*
 * Drives a command job against a real processor and a loopback server, checking what reaches its
 * callback and when the job counts as pending. A test sends with Knock(), plays the server with
 * Answer() or lets the frozen clock pass, and compares the lines the callback left through Note().
 * The job reaches the processor only through proxy_, so a test can cut the two apart while a
 * command is out. Results for the main thread wait until Reported() lets them run, and the tests
 * on cancelling and destruction use that gap.
 */
#include "zorsdk/transport/cs_cmd_job.h"

#include "tests/support/captured_log.h"
#include "tests/support/failing_allocations.h"
#include "tests/zorsdk/transport/processor_fixture.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// With a single try, one interval without an answer ends the command as a timeout instead of
// sending it again.
constexpr CommandTraits kKnock{.request = 0x0B, .reply = 0x0C, .tries = 1};

struct KnockCallback : CRefCountSafe {
  using Function = std::function<void(EZORCALLBACK_RESULT, const tagCsCmdDataReply*)>;
  explicit KnockCallback(Function function) : call(std::move(function)) {}
  Function call;
};

class KnockJob final : public CZorCsCmdJobT<RawCommandCodec, KnockCallback> {
 public:
  explicit KnockJob(const CommandTraits& traits) : CZorCsCmdJobT(traits) {}
  using CZorCsCmdJobT::SetAllowOverlap;

  bool Knock(KnockCallback* callback, const char* body = "") { return SendCsCmd({.bufBody = Hex(body)}, callback); }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send&, const Reply* reply, Callback* callback) override {
    if (callback) callback->call(result, reply);
    IsPending();  // the job must still be there
  }
};

class JobTest : public ProcessorTest {
 protected:
  JobTest() {
    Connect();
    MakeJob(kKnock);
  }

  // Replaces the job of the constructor, for tests that need other traits.
  void MakeJob(const CommandTraits& traits) {
    job_ = MakeRef<KnockJob>(traits);
    job_->SetCsProcessor(proxy_);
  }

  // The code is noted only when a reply came, so "a: -1 code 5" is a refusal by the server and "a:
  // -1" a reply that could not be decoded.
  CScopePtr<KnockCallback> Callback(const char* name) {
    return MakeRef<KnockCallback>([this, name](EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply) {
      Note(kl::Format("%s: %d", name, result) + (reply ? kl::Format(" code %u", reply->nRetCode) : ""));
    });
  }

  // The packet has to be received first: that sets seq_, which the reply must repeat to be matched
  // with its command.
  void Answer(uint32_t code = 0, const std::string& body = "") {
    ServerReceives();
    ServerReplies(0x0C, code, body);
  }

  CScopePtr<KnockJob> job_;
};

TEST_F(JobTest, EachOutcomeHasItsResultAndItsLogLine) {
  const struct {
    std::function<void()> server;
    const char* result;
    const char* line;
  } kCases[] = {
      {[this] { Answer(); }, "a: 0 code 0 @main", ""},
      {[this] { Answer(5); }, "a: -1 code 5 @main", "ERROR!!! CsCmd(SubCmdSend=0x0B) Fail, RetCode=5"},
      {[this] { Answer(0, "BAD0"); }, "a: -1 @main", "ERROR!!! CsCmd(SubCmdSend=0x0B) Decode Fail"},
      {[] { Elapse(1s); }, "a: -2 @main", "ERROR!!! CsCmd(SubCmdSend=0xB) Timeout"},
  };
  for (const auto& c : kCases) {
    const CapturedLog log;
    // The callback's function holds the second reference, so a count of one shows that the job and
    // the processor have both let the callback go.
    const auto held = std::make_shared<int>();
    ASSERT_TRUE(job_->Knock(MakeRef<KnockCallback>(
        [held, noting = Callback("a")](auto result, auto reply) { noting->call(result, reply); })));
    c.server();
    EXPECT_THAT(Reported(), ElementsAre(c.result));
    EXPECT_THAT(log.Read(), HasSubstr(c.line));
    EXPECT_FALSE(job_->IsPending());
    EXPECT_TRUE(WaitUntil([&] { return held.use_count() == 1; })) << "the callback was kept";
  }
}

TEST_F(JobTest, RefusedSendChangesNothing) {
  ASSERT_TRUE(job_->Knock(Callback("first")));
  EXPECT_FALSE(job_->Knock(Callback("while one is out")));

  // Without this the pending command would be the reason for the next refusals too, and the
  // connection would not be tested.
  job_->SetAllowOverlap(true);
  const auto unconnected = CreateCsProcessor();
  proxy_->SetHost(unconnected);
  EXPECT_FALSE(job_->Knock(Callback("not connected")));
  proxy_->SetHost(nullptr);
  EXPECT_FALSE(job_->Knock(Callback("no processor")));

  // The processor still has the first command although the proxy no longer leads to it, and the
  // refused callbacks have not taken the place of "first".
  Answer();
  EXPECT_THAT(Reported(), ElementsAre("first: 0 code 0 @main"));
  EXPECT_FALSE(job_->IsPending());
}

TEST_F(JobTest, OverlappingCommandsAllReportToTheLatestCallback) {
  job_->SetAllowOverlap(true);
  ASSERT_TRUE(job_->Knock(Callback("a")));
  ASSERT_TRUE(job_->Knock(Callback("b")));
  Answer();
  Answer(7);
  EXPECT_THAT(Reported(), ElementsAre("b: 0 code 0 @main", "b: -1 code 7 @main"));
  EXPECT_FALSE(job_->IsPending());
}

TEST_F(JobTest, ResultThatComesBeforeTheSendReturnsIsReported) {
  MakeJob({.request = 0x0B, .reply = 0x0C, .delivery = CsDelivery::kDirect});
  // On the processor's own thread with direct delivery, the body that cannot be encoded fails
  // inside Knock(), which still returns true.
  work_task_->PushTaskAndWait([this] { EXPECT_TRUE(job_->Knock(Callback("a"), "BAD0")); });
  EXPECT_THAT(Reported(), ElementsAre("a: -2 @ZORSDK"));
  EXPECT_FALSE(job_->IsPending());
}

TEST_F(JobTest, CallbackMayStartTheNextCommandOrReleaseTheJob) {
  // The hook runs inside the callback, so the job is used again, and then released, while its
  // OnCsCmdResult() is still on the stack.
  hook_.Set([this](const std::string& event) {
    if (event.starts_with("a")) {
      EXPECT_TRUE(job_->Knock(Callback("b")));
    } else {
      job_ = nullptr;
    }
  });
  job_->Knock(Callback("a"));
  for (const char* result : {"a: 0 code 0 @main", "b: 0 code 0 @main"}) {
    Answer();
    EXPECT_THAT(Reported(), ElementsAre(result));
  }
}

TEST_F(JobTest, CancelAndDestructionDropAResultOnItsWayToTheMainThread) {
  job_->Knock(Callback("cancelled"));
  Answer(1);
  // Takes the reply through the processor without running the main thread, which leaves the result
  // queued there when Cancel() comes.
  AwaitDelivery();
  job_->Cancel();
  ASSERT_TRUE(job_->Knock(Callback("next")));
  EXPECT_THAT(Reported(), IsEmpty());
  EXPECT_TRUE(job_->IsPending());

  Answer();
  AwaitDelivery();
  job_ = nullptr;
  EXPECT_THAT(Reported(), IsEmpty());
}

TEST_F(JobTest, DestructionStopsTheResending) {
  MakeJob({.request = 0x0B, .reply = 0x0C});
  job_->Knock(Callback("a"));
  // Takes the first transmission out of the socket, so that anything in the backlog later must be
  // a resend.
  ServerReceives();
  job_ = nullptr;
  Elapse(3s, 1s);
  EXPECT_THAT(ServerBacklog(), IsEmpty());
}

// A job may go when memory has run out, with a command out: what it sent then ends without reaching anybody.
TEST_F(JobTest, DestructionWithoutMemoryLeavesTheCommandOutUnheard) {
  if (kWhyNoFailingAllocations) GTEST_SKIP() << kWhyNoFailingAllocations;
  job_->Knock(Callback("a"));
  {
    const AllocationsFailAfter none(0);
    job_ = nullptr;
  }
  // Both ways for the command to end are tried, the reply and then the time running out.
  Answer();
  Elapse(3s, 1s);
  AwaitDelivery();
  EXPECT_THAT(Reported(), IsEmpty());
}

}  // namespace
}  // namespace veltro::test
