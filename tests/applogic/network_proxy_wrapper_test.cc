#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "keel/clock_control.h"
#include "keel/sync.h"
#include "keel/thread.h"
#include "os/main_queue.h"
#include "tests/applogic/app_fixture.h"
#include "tests/support/captured_log.h"

namespace veltro::FlintKit {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

HttpReply Echo(const HttpRequest& request) { return {.body = request.body}; }

// Binds a socket to a free loopback port and returns the port.
uint16_t BindToLoopback(int socket) {
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address;
  EXPECT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), size), 0);
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// A loopback service that answers whatever comes with the bytes it was given, then waits for the client to close, so
// that no reset can overtake them.
class RawService {
 public:
  RawService() : port_(BindToLoopback(listener_)) {
    EXPECT_EQ(listen(listener_, 4), 0);
    thread_ = kl::Thread("raw service", [this] { Serve(); });
  }
  ~RawService() {
    stopping_ = true;
    thread_.Join();
    close(listener_);
  }

  std::string url(const std::string& scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port_); }
  void Reply(std::string bytes) { reply_.Set(std::move(bytes)); }

 private:
  static bool Readable(int socket, int patience_ms) {
    pollfd readable{.fd = socket, .events = POLLIN};
    return TEMP_FAILURE_RETRY(poll(&readable, 1, patience_ms)) == 1;
  }

  void Serve() {
    while (!stopping_) {
      if (!Readable(listener_, 50)) continue;
      const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      char buffer[4096];
      if (Readable(peer, test::kPatience.count())) (void)recv(peer, buffer, sizeof buffer, 0);
      const std::string reply = reply_.Get();
      (void)send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
      shutdown(peer, SHUT_WR);
      while (Readable(peer, test::kPatience.count()) && recv(peer, buffer, sizeof buffer, 0) > 0) {
      }
      close(peer);
    }
  }

  const int listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const uint16_t port_;
  kl::Guarded<std::string> reply_;
  std::atomic<bool> stopping_ = false;
  kl::Thread thread_;
};

// A loopback port that is bound and never listened on, so that a connection to it is refused.
class RefusingPort {
 public:
  RefusingPort() : url_("http://127.0.0.1:" + std::to_string(BindToLoopback(socket_))) {}
  ~RefusingPort() { close(socket_); }

  const std::string& url() const { return url_; }

 private:
  const int socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const std::string url_;
};

class WrapperTest : public AppFixture {
 protected:
  bool AwaitLog(const std::string& text) const {
    return test::WaitUntil([&] { return log_.Read().find(text) != std::string::npos; });
  }

  void Send(const std::string& packet, int server_type = kAppServer) {
    wrapper_->SendCmd(0, AsBytes(packet), kC2SRequest, server_type, kMultiRoom);
  }

  const test::CapturedLog log_;
};

TEST_F(WrapperTest, StartsOnceKnowsItselfAndKeepsTheTokenOutOfTheLog) {
  Start();
  EXPECT_EQ(wrapper_->GetOpenId(9), "ann");
  EXPECT_EQ(wrapper_->GetTinyId("ann"), 9u);
  EXPECT_EQ(wrapper_->GetOpenId(10), "");
  EXPECT_EQ(wrapper_->GetTinyId("bob"), 0u);
  EXPECT_EQ(NetworkProxyWrapper::GetNoxPath(), "/data/of/ann");
  test::Elapse(31s, 1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
  EXPECT_THAT(log_.Read(), HasSubstr("GetTinyId. failed. identifier = bob"));
  EXPECT_THAT(log_.Read(), Not(HasSubstr("AV_ERR_TIMEOUT")));
  EXPECT_THAT(log_.Read(), Not(HasSubstr("s3cret")));
}

TEST_F(WrapperTest, ARefusedStartFailsAndItsCallbackMayDestroyTheWrapper) {
  http_.Answer(path::kSignIn, {.status = 403});
  listener_->on_call = NetworkProxyWrapper::DestroyInstance;
  wrapper_->Init(config_, listener_);
  EXPECT_EQ(listener_->Next(), "init 1 0");
  EXPECT_FALSE(NetworkProxyWrapper::GetInstance());
}

TEST_F(WrapperTest, AFailedStartLogsItsCauseInOneLine) {
  struct Case {
    std::string service_url;
    std::string identifier;
    std::string cause;
    std::string reply;  // what the raw service answers
  };
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string body = R"({"tiny_id": "9"})";
  const std::string length = std::to_string(body.size());
  const std::string random("\x8F\x00\xE2\x13\x7F\x01\xC4\r\n\r\n\xAB", 12);
  http_.Answer(path::kSignIn, {.status = 403});
  RawService raw;
  const std::string url = raw.url("http");
  const RefusingPort refusing;
  const Case cases[] = {
      {"", "ann", "SignIn named no service URL"},
      {"ftp://127.0.0.1/", "ann", "the service URL begins with neither http:// nor https://"},
      {service_.url(), "", "SignIn named no identifier"},
      {refusing.url(), "ann", "the service cannot be reached: the connection was refused, or its host is unknown"},
      {service_.url(), "ann", "the service answered with HTTP status 403"},
      {url, "ann", "the length of the service's reply is not a number", ok + "Content-Length: abc\r\n\r\n" + body},
      {url, "ann", "the length of the service's reply is not a number",
       ok + "Content-Length: " + length + "x\r\n\r\n" + body},
      {url, "ann", "the length of the service's reply is not a number",
       ok + "Content-Length: +" + length + "\r\n\r\n" + body},
      {url, "ann", "the length of the service's reply overflows",
       ok + "Content-Length: 99999999999999999999\r\n\r\n" + body},
      {url, "ann", "the service's reply gives two lengths that disagree",
       ok + "Content-Length: 100\r\nContent-Length: " + length + "\r\n\r\n" + body},
      {url, "ann", "the service's reply gives two lengths that disagree",
       ok + "content-length: " + length + ", 100\r\n\r\n" + body},
      {url, "ann", "the service's reply is truncated: shorter than its length",
       ok + "Content-Length: 100\r\n\r\n" + body},
      {url, "ann", "the service's reply is not HTTP", "hello\r\n\r\n"},
      {url, "ann", "the service's reply is not HTTP", random},
      {url, "ann", "the service's reply is not HTTP", ok + "no colon\r\n\r\n"},
      {raw.url("https"), "ann", "the TLS handshake with the service failed",
       ok + "Content-Length: " + length + "\r\n\r\n" + body},
  };
  size_t failures = 0;
  for (const Case& c : cases) {
    raw.Reply(c.reply);
    nox::NoxManager::get().SignIn({c.service_url, c.identifier, "s3cret", "/data/of/ann"});
    wrapper_->Init(config_, listener_);
    EXPECT_EQ(listener_->Next(), "init 1 0") << c.cause;
    const std::string log = log_.Read();
    EXPECT_THAT(log, HasSubstr("ERROR. Sign-in failed: " + c.cause + ".\n"));
    EXPECT_EQ(Occurrences(log, "Sign-in failed"), ++failures) << c.cause;
  }

  // Lengths that agree are no fault.
  for (const std::string& lengths : {length + "\r\nContent-Length: " + length, length + ", " + length}) {
    raw.Reply(ok + "Content-Length: " + lengths + "\r\n\r\n" + body);
    nox::NoxManager::get().SignIn({url, "ann", "s3cret", "/data/of/ann"});
    wrapper_->Init(config_, listener_);
    EXPECT_EQ(listener_->Next(), "init 0 9") << lengths;
  }
}

TEST_F(WrapperTest, ASilentServiceFailsTheStartAfterThirtySeconds) {
  http_.Stall(path::kSignIn);
  wrapper_->Init(config_, listener_);
  test::Elapse(29900ms, 1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
  test::Elapse(100ms);
  EXPECT_THAT(listener_->heard.all(), ElementsAre("init 1 0"));
  EXPECT_THAT(log_.Read(), HasSubstr("ERROR. OnInit failed. retCode = 1005."));
  EXPECT_THAT(log_.Read(), HasSubstr("ERROR. Sign-in failed: the service gave no answer within 30 s."));
  test::Elapse(60s, 10s);  // past the messaging layer's own time-out
  EXPECT_EQ(listener_->heard.size(), 1u);
}

// Only the current start's own tick may end it.
TEST_F(WrapperTest, AStartTickOnItsWayAfterASuccessIsNoFailure) {
  wrapper_->Init(config_, listener_);
  pollfd queue{.fd = os::MainQueue::GetInstance().descriptor(), .events = POLLIN};
  ASSERT_EQ(poll(&queue, 1, test::kPatience.count()), 1);  // the success waits for the main thread
  kl::AdvanceClock(30s);
  kl::SettleTasks();  // and the tick behind it
  EXPECT_EQ(listener_->Next(), "init 0 9");
  test::Elapse(1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
  EXPECT_THAT(log_.Read(), Not(HasSubstr("AV_ERR_TIMEOUT")));
  EXPECT_THAT(log_.Read(), Not(HasSubstr("OnInit failed")));
}

TEST_F(WrapperTest, TheStartTickOfAnEarlierStartLeavesTheNextOneAlone) {
  http_.Stall(path::kSignIn);
  wrapper_->Init(config_, listener_);
  kl::AdvanceClock(30s);
  kl::SettleTasks();  // the tick waits for the main thread
  wrapper_->Uninit();
  http_.SetScript(path::kSignIn, {});
  wrapper_->Init(config_, listener_);
  EXPECT_EQ(listener_->Next(), "init 0 9");
  test::Elapse(1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
  EXPECT_THAT(log_.Read(), Not(HasSubstr("AV_ERR_TIMEOUT")));
}

TEST_F(WrapperTest, CarriesPacketsOfUpTo512BytesEachWay) {
  Start();
  wrapper_->SetNetworkCallback(listener_, kMultiRoom);
  const auto requests = test::Spy(http_, path::kApp, Echo);
  http_.Answer(path::kInfo, {.body = std::string(513, 'r')});

  Send(std::string(513, 'x'));
  Send("nowhere", 3);
  Send("its reply is too long", kInfoServer);
  EXPECT_TRUE(AwaitLog("cmdBuf.size = 513"));
  Send(std::string(512, 'x'));
  EXPECT_THAT(listener_->heard.Take(1), ElementsAre("room 2 channel 1 " + std::string(512, 'x')));
  EXPECT_EQ(requests->size(), 1u);
  EXPECT_THAT(log_.Read(), HasSubstr("ERROR. Send cmd failed. serverType error."));
}

TEST_F(WrapperTest, LetsGoOfACommandsCallbackAfterAnErrorAndAtUninit) {
  Start();
  wrapper_->SetNetworkCallback(listener_, kMultiRoom);
  const int idle = listener_->RefCount();
  http_.Answer(path::kApp, {.status = 500});
  http_.Stall(path::kInfo);

  Send("refused");
  Send("stalled", kInfoServer);
  EXPECT_EQ(listener_->RefCount(), idle + 2);
  EXPECT_TRUE(test::WaitUntil([&] { return listener_->RefCount() == idle + 1; }));
  wrapper_->Uninit();
  EXPECT_EQ(listener_->RefCount(), idle);
  EXPECT_THAT(listener_->heard.all(), ElementsAre("6004 room 2 channel 1 refused"));
}

// A refusal is the service's answer, so it goes back with the request it refuses. A reply that never came, after
// silence or from a connection closed before its first byte, goes nowhere: the sender's timer covers it.
TEST_F(WrapperTest, GivesBackARefusalWithItsRequestAndNoReplyAtAll) {
  Start();
  wrapper_->SetNetworkCallback(listener_, kMultiRoom);
  http_.Answer(path::kApp, {.status = 403});
  http_.Answer(path::kInfo, {.status = 500});
  Send("no");
  EXPECT_EQ(listener_->Next(), "6004 room 2 channel 1 no");
  Send("no either", kInfoServer);
  EXPECT_EQ(listener_->Next(), "6004 room 2 channel 1 no either");
  EXPECT_THAT(log_.Read(), HasSubstr("HTTP status 403"));
  EXPECT_THAT(log_.Read(), HasSubstr("HTTP status 500"));

  const auto requests = test::SpyAndStall(http_, path::kApp);
  Send("silence");
  requests->Take(1);
  test::Elapse(5s, 1s);  // the messaging layer's own time-out
  EXPECT_TRUE(test::WaitUntil([&] { return Occurrences(log_.Read(), "OnRecvCmd ERROR.") == 3; }));

  RawService raw;
  const std::string body = R"({"tiny_id": "9"})";
  raw.Reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  nox::NoxManager::get().SignIn({raw.url("http"), "ann", "s3cret", "/data/of/ann"});
  Start();
  raw.Reply("");
  Send("reset");
  EXPECT_TRUE(test::WaitUntil([&] { return Occurrences(log_.Read(), "OnRecvCmd ERROR.") == 4; }));
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
}

TEST_F(WrapperTest, RoutesThePacketsOfAPairRoom) {
  http_.Answer(path::kSignIn, {.body = R"({"tiny_id": "9", "pushes": true})"});
  const auto answers = test::Spy(http_, "/v1/pair/response");
  test::Spy(http_, "/v1/pair/request", Echo);
  Start();
  wrapper_->SetNetworkCallback(listener_, kPairRoom);

  wrapper_->SendCmd(5, AsBytes("ring"), kC2SRequest, 0, kPairRoom);
  EXPECT_EQ(listener_->Next(), "room 1 channel 1 ring");
  wrapper_->SendCmd(5, AsBytes("yes"), kS2CResponse, 0, kPairRoom);
  EXPECT_EQ(answers->Take(1).at(0).target, "/v1/pair/response?relation_id=5");

  ASSERT_TRUE(AwaitLog("OnRecvCmd. seq = 0"));  // the first poll, which found nothing

  // A refused poll names no request, so it ends none.
  const auto answer = std::make_shared<CKLEvent>();
  test::Spy(http_, "/v1/pair/request", [answer](const HttpRequest& request) {
    answer->Wait(test::kPatience);
    return Echo(request);
  });
  wrapper_->SendCmd(5, AsBytes("still ringing"), kC2SRequest, 0, kPairRoom);
  http_.Answer("/v1/pair/pushes", {.status = 403});
  test::Elapse(1s);
  ASSERT_TRUE(AwaitLog("OnRecvCmd. seq = 0, retCode = 6004."));
  answer->Post();
  EXPECT_EQ(listener_->Next(), "room 1 channel 1 still ringing");

  http_.SetScript("/v1/pair/pushes", [pushed = std::make_shared<std::atomic<bool>>()](const HttpRequest&) {
    return HttpReply{.body = pushed->exchange(true) ? "" : "call"};
  });
  test::Elapse(1s);
  EXPECT_EQ(listener_->Next(), "room 1 channel 2 call");
}

TEST_F(WrapperTest, ConvertsBothWaysFromAnyThreadAndTheFirstPairLearntStands) {
  Start();
  kl::Thread("media", [&] { NetworkProxyWrapper::GetInstance()->TinyId2OpenId({10, 77}, listener_); }).Join();
  EXPECT_EQ(listener_->Next(), "names 0 bob=10");

  service_.directory().Add("bob", 11);
  service_.directory().Add("cy", 12);
  wrapper_->OpenId2TinyId({"bob", "cy"}, listener_);
  EXPECT_EQ(listener_->Next(), "ids 0 bob=11 cy=12");
  EXPECT_EQ(wrapper_->GetTinyId("bob"), 10u);
  EXPECT_EQ(wrapper_->GetOpenId(12), "cy");
  test::Elapse(12s, 1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
}

TEST_F(WrapperTest, AFailingConversionIsAskedElevenTimesAndThenTimesOut) {
  Start();
  const auto requests =
      test::Spy(http_, path::kIdentifiers, [](const HttpRequest&) { return HttpReply{.status = 500}; });
  wrapper_->TinyId2OpenId({10}, listener_);
  for (int second = 0; second < 11; ++second) {
    ASSERT_EQ(requests->Take(1).size(), 1u);
    test::Elapse(900ms, 300ms);
    EXPECT_EQ(requests->size() + listener_->heard.size(), 0u);
    test::Elapse(100ms);
  }
  EXPECT_THAT(listener_->heard.all(), ElementsAre("names 1005"));
}

TEST_F(WrapperTest, AConversionSucceedsOnARetry) {
  Start();
  http_.Answer(path::kTinyIds, {.status = 500});
  wrapper_->OpenId2TinyId({"bob"}, listener_);
  ASSERT_TRUE(AwaitLog("ERROR. OpenId2TinyId failed."));
  http_.SetScript(path::kTinyIds, {});
  test::Elapse(1s);
  EXPECT_EQ(listener_->Next(), "ids 0 bob=10");
}

TEST_F(WrapperTest, WhatIsQueuedWhenTheWrapperGoesCallsNobodyWhileAMediaThreadReadsOn) {
  Start();
  std::atomic<bool> reading = false;
  const kl::Thread media("media", [&] {
    while (const auto wrapper = NetworkProxyWrapper::GetInstance()) {
      EXPECT_EQ(wrapper->GetOpenId(9), "ann");
      reading = true;
    }
  });
  EXPECT_TRUE(test::WaitUntil([&] { return reading.load(); }));

  // A reply and a tick wait for the main thread.
  wrapper_->TinyId2OpenId({10}, listener_);
  pollfd queue{.fd = os::MainQueue::GetInstance().descriptor(), .events = POLLIN};
  EXPECT_EQ(poll(&queue, 1, test::kPatience.count()), 1);
  kl::AdvanceClock(1s);
  kl::SettleTasks();
  NetworkProxyWrapper::DestroyInstance();
  test::Settle();
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
  EXPECT_EQ(listener_->RefCount(), 1);
}

}  // namespace
}  // namespace veltro::FlintKit
