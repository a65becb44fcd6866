#include <gmock/gmock.h>

#include "keel/thread.h"
#include "nox/nox_int_manager.h"
#include "nox/nox_manager.h"
#include "service/service.h"
#include "tests/service/spy.h"
#include "tests/support/refused_threads.h"

namespace veltro::nox {
namespace {

namespace path = service::path;
using service::HttpReply;
using service::HttpRequest;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint64_t kTimeoutMs = 5000;
constexpr uint64_t kAnn = 0xFEDCBA9876543210;

std::string Error(int code) { return "error " + std::to_string(code); }

// A completion of every kind that writes down what it is told.
struct Ear final : NoxCallBack, NoxPacketCallBack, NoxUsersCallBack {
  void OnSuccess() override { Hear("ok"); }
  void OnSuccess(const std::string& packet) override { Hear(packet); }
  void OnSuccess(const std::vector<NoxUser>& users) override {
    std::string text;
    for (const NoxUser& user : users) text += user.identifier() + "=" + std::to_string(user.tiny_id()) + " ";
    Hear(text);
  }
  void OnError(int code, const std::string&) override { Hear(Error(code)); }

  void Hear(std::string text) {
    EXPECT_STREQ(klthread_getname(), "nox");
    if (on_call) on_call();
    heard.Add(std::move(text));
  }
  std::string Next() { return heard.Take(1).at(0); }

  std::function<void()> on_call;
  test::Recorder<std::string> heard;
};

class NoxTest : public testing::Test {
 protected:
  ~NoxTest() override { nox_.Uninit(nullptr); }

  std::string Start(NoxAccount account) {
    NoxManager::get().SignIn(std::move(account));
    nox_.Init(&ear_);
    return ear_.Next();
  }
  void SignIn() { ASSERT_EQ(Start({service_.url() + "/", "ann", "t0ken"}), "ok"); }

  test::FrozenClock clock_;
  service::Service service_{{.members = {{"ann", kAnn}, {"b\"ob", 7}}}};
  service::HttpServer& http_ = service_.http();
  NoxIntManager& nox_ = NoxIntManager::get();
  Ear ear_;
  Ear other_ear_;
};

TEST_F(NoxTest, SignsInAndShowsItsCredentialsWithEachPacket) {
  SignIn();
  EXPECT_EQ(nox_.tiny_id(), kAnn);
  for (const auto& [where, send] :
       {std::pair{path::kApp, &NoxIntManager::MultiVideoApp}, {path::kInfo, &NoxIntManager::MultiVideoInfo}}) {
    const auto requests =
        test::Spy(http_, where, [](const HttpRequest& request) { return HttpReply{.body = request.body + "!"}; });
    std::invoke(send, nox_, std::string("a\0b", 3), &ear_, kTimeoutMs);
    EXPECT_EQ(ear_.Next(), std::string("a\0b!", 4));
    const HttpRequest request = requests->Take(1).at(0);
    EXPECT_EQ(request.headers.at("Authorization"), "Bearer t0ken");
    EXPECT_EQ(request.headers.at("Veltro-Tiny-Id"), "18364758544493064720");
  }
}

TEST_F(NoxTest, AFailedSignInIsAnErrorAtOnceAndSoIsEveryRequestAfterIt) {
  const struct {
    NoxAccount account;
    HttpReply reply;
    int code;
  } cases[] = {
      {{}, {}, kNoxNotSignedIn},
      {{service_.url(), "ann", "x\r\nVeltro-Tiny-Id: 1"}, {}, kNoxNotSignedIn},
      {{"", "ann"}, {}, kNoxNoService},
      {{"http://127.0.0.1:1", "ann"}, {}, kNoxNoService},
      {{service_.url(), "ann"}, {.status = 401}, kNoxRefused},
      {{service_.url(), "ann"}, {.body = "<html>"}, kNoxBadReply},
      {{service_.url(), "ann"}, {.body = "[1]"}, kNoxBadReply},
      {{service_.url(), "ann"}, {.body = R"({"tiny_id": "0"})"}, kNoxBadReply},
      {{service_.url(), "ann"}, {.body = R"({"tiny_id": "18446744073709551616"})"}, kNoxBadReply},
  };
  for (const auto& [account, reply, code] : cases) {
    SCOPED_TRACE(account.service_url + " " + reply.body);
    http_.Answer(path::kSignIn, reply);
    EXPECT_EQ(Start(account), Error(code));
    nox_.MultiVideoApp("packet", &ear_, kTimeoutMs);
    EXPECT_EQ(ear_.Next(), Error(kNoxNotSignedIn));
  }
}

TEST_F(NoxTest, ConvertsBothWaysAndRefusesAMalformedList) {
  SignIn();
  const auto requests = test::Spy(http_, path::kTinyIds);
  NoxUser bob;
  bob.set_account_type("12");
  bob.set_app_id_at_3rd("34");
  bob.set_identifier("b\"ob");
  nox_.UserIdToTinyId({bob}, &ear_, kTimeoutMs);
  EXPECT_EQ(ear_.Next(), "b\"ob=7 ");
  EXPECT_EQ(requests->Take(1).at(0).body,
            R"({"users":[{"account_type":"12","app_id_at_3rd":"34","identifier":"b\"ob"}]})");

  nox_.TinyIdToUserId({7, 99, kAnn}, &ear_, kTimeoutMs);
  EXPECT_EQ(ear_.Next(), "b\"ob=7 ann=18364758544493064720 ");

  for (const char* body :
       {"", R"({"users": 1})", R"({"users": [1]})", R"({"users": [{"identifier": "a", "tiny_id": 1}]})"}) {
    http_.Answer(path::kIdentifiers, {.body = body});
    nox_.TinyIdToUserId({7}, &ear_, kTimeoutMs);
    EXPECT_EQ(ear_.Next(), Error(kNoxBadReply)) << body;
  }
}

TEST_F(NoxTest, TimeOutsAreMilliseconds) {
  SignIn();
  const auto requests = test::SpyAndStall(http_, path::kApp);
  nox_.MultiVideoApp("packet", &ear_, 1500);
  requests->Take(1);
  test::Elapse(1400ms);
  EXPECT_THAT(ear_.heard.all(), IsEmpty());
  test::Elapse(5s);
  EXPECT_THAT(ear_.heard.all(), ElementsAre(Error(kNoxTimedOut)));
}

// The start that waits for the sign-in gives up after 30 s; the sign-in itself, whose cause is the one worth telling,
// gives up first.
TEST_F(NoxTest, ASignInWithoutAnAnswerTimesOutBeforeTheStartWouldGiveUp) {
  const auto requests = test::SpyAndStall(http_, path::kSignIn);
  NoxManager::get().SignIn({service_.url(), "ann"});
  nox_.Init(&ear_);
  requests->Take(1);
  test::Elapse(29s, 1s);
  EXPECT_THAT(ear_.heard.all(), ElementsAre(Error(kNoxTimedOut)));
  http_.Resume();
}

TEST_F(NoxTest, NothingCompletesAfterUninit) {
  SignIn();
  const auto requests = test::SpyAndStall(http_, path::kApp);
  nox_.MultiVideoApp("pending", &other_ear_, kTimeoutMs);
  requests->Take(1);
  nox_.Uninit(&ear_);
  EXPECT_THAT(ear_.heard.all(), ElementsAre("ok"));
  EXPECT_EQ(nox_.tiny_id(), 0u);
  nox_.MultiVideoInfo("late", &other_ear_, kTimeoutMs);
  http_.Resume();
  test::Elapse(10s, 1s);
  EXPECT_THAT(other_ear_.heard.all(), IsEmpty());
}

// A call that fails on the session's task, for want of memory, may have been on the way to any request: the sign-in,
// each request in flight and each one queued ends at once, and once, and the session goes on.
TEST_F(NoxTest, ACallThatFailsOnItsTaskEndsEachRequestPendingOnce) {
  {
    const test::FailedThreadsNamed failing("nox");
    EXPECT_EQ(Start({service_.url(), "ann"}), Error(kNoxNoResources));
  }
  SignIn();
  const auto requests = test::SpyAndStall(http_, path::kApp);
  nox_.MultiVideoApp("in flight", &ear_, kTimeoutMs);
  requests->Take(1);
  {
    const test::FailedThreadsNamed failing("nox");
    nox_.MultiVideoInfo("queued", &other_ear_, kTimeoutMs);
    EXPECT_EQ(ear_.Next(), Error(kNoxNoResources));
    EXPECT_EQ(other_ear_.Next(), Error(kNoxNoResources));
  }
  test::Spy(http_, path::kApp, [](const HttpRequest& request) { return HttpReply{.body = request.body + "!"}; });
  http_.Resume();
  test::Elapse(10s, 1s);
  EXPECT_THAT(ear_.heard.all(), IsEmpty());
  EXPECT_THAT(other_ear_.heard.all(), IsEmpty());
  nox_.MultiVideoApp("next", &ear_, kTimeoutMs);
  EXPECT_EQ(ear_.Next(), "next!");
}

TEST_F(NoxTest, ACompletionMayEndTheSession) {
  SignIn();
  http_.Answer("/v1/pair/request", {.body = "reply"});
  ear_.on_call = [this] { nox_.Uninit(nullptr); };
  nox_.RequestFlintSvr(1, "request", &ear_, kTimeoutMs);
  nox_.SetFlintSvrRspCallBack(&other_ear_);
  EXPECT_EQ(ear_.Next(), "ok");
  kl::JoinOrphanThreads();
  EXPECT_THAT(other_ear_.heard.all(), IsEmpty());
}

TEST_F(NoxTest, APairReplyFindsItsOwnCompletionEvenWhenThatComesLate) {
  SignIn();
  test::Spy(http_, "/v1/pair/request",
            [](const HttpRequest& request) { return HttpReply{.body = request.target + " " + request.body}; });
  nox_.RequestFlintSvr(1, "first", nullptr, kTimeoutMs);
  nox_.SetFlintSvrRspCallBack(&other_ear_);
  nox_.RequestFlintSvr(2, "second", &ear_, kTimeoutMs);
  EXPECT_EQ(ear_.Next(), "ok");
  test::Settle();
  nox_.SetFlintSvrRspCallBack(&ear_);
  EXPECT_EQ(ear_.Next(), "/v1/pair/request?relation_id=2 second");
  EXPECT_EQ(other_ear_.Next(), "/v1/pair/request?relation_id=1 first");
}

TEST_F(NoxTest, PollsForPushesWhenTheServiceHasThemAndPausesAfterAFailure) {
  http_.Answer(path::kSignIn, {.body = R"({"tiny_id": "5", "pushes": true})"});
  const auto polls =
      test::Spy(http_, "/v1/pair/pushes", [count = std::make_shared<std::atomic<int>>()](const HttpRequest&) {
        return ++*count <= 2 ? HttpReply{.body = "push"} : HttpReply{.status = 500};
      });
  nox_.SetFlintSvrPushCallBack(&other_ear_);
  SignIn();
  EXPECT_THAT(other_ear_.heard.Take(3), ElementsAre("push", "push", Error(kNoxRefused)));
  test::Elapse(900ms);
  EXPECT_EQ(polls->size(), 3u);
  test::Elapse(100ms);
  EXPECT_EQ(other_ear_.Next(), Error(kNoxRefused));
}

}  // namespace
}  // namespace veltro::nox
