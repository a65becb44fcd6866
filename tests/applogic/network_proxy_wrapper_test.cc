/*
 * Drives the network wrapper through its starts, its packets and its conversions between names and
 * ids, with answers from the fixture's service or, for broken HTTP, from a raw service that sends
 * given bytes. Results are read as lines of text from the listener, and the cause of a failure
 * from the captured log. Some tests hold the main thread still, wait on the descriptor of its
 * queue and only then undo or destroy the wrapper, so that an event is known to be under way at
 * that moment.
 */
#include <poll.h>

#include <atomic>

#include "keel/clock_control.h"
#include "keel/http_client.h"
#include "keel/thread.h"
#include "os/main_queue.h"
#include "tests/applogic/app_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/raw_service.h"
#include "tests/support/refused_threads.h"

namespace veltro::FlintKit {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

HttpReply Echo(const HttpRequest& request) { return {.body = request.body}; }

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

// The wrapper looks up only what it has learnt: bob is in the service's directory, yet his id
// gives an empty name and his name gives 0, since no conversion has brought the pair.
TEST_F(WrapperTest, StartsOnceKnowsItselfAndKeepsTheTokenOutOfTheLog) {
  Start();
  EXPECT_EQ(wrapper_->GetOpenId(9), "ann");
  EXPECT_EQ(wrapper_->GetTinyId("ann"), 9u);
  EXPECT_EQ(wrapper_->GetOpenId(10), "");
  EXPECT_EQ(wrapper_->GetTinyId("bob"), 0u);
  EXPECT_EQ(NetworkProxyWrapper::GetNoxPath(), "/data/of/ann");
  // One second past the 30 s in which a start has to be answered, to show that success has ended
  // that timer.
  test::Elapse(31s, 1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
  EXPECT_THAT(log_.Read(), HasSubstr("GetTinyId. failed. identifier = bob"));
  EXPECT_THAT(log_.Read(), Not(HasSubstr("AV_ERR_TIMEOUT")));
  EXPECT_THAT(log_.Read(), Not(HasSubstr("s3cret")));
}

TEST_F(WrapperTest, ARefusedStartFailsAndItsCallbackMayDestroyTheWrapper) {
  http_.Answer(path::kSignIn, {.status = 403});
  // Runs inside the wrapper's own callback, so the rest of that call has to cope with the instance
  // being gone; wrapper_ must not be used after it.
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
    test::RawService::Ending ending = test::RawService::Ending::kClose;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string body = R"({"tiny_id": "9"})";
  const std::string length = std::to_string(body.size());
  // The size is given because the bytes include a zero, at which a plain literal would end; the
  // same holds for gzip.
  const std::string random("\x8F\x00\xE2\x13\x7F\x01\xC4\r\n\r\n\xAB", 12);
  const auto with_body = [&](const std::string& body) {
    return ok + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // 65 arrays and the object within them make 66 levels, over the limit of 64.
  const std::string deep = std::string(65, '[') + R"({"tiny_id": "9"})" + std::string(65, ']');
  const std::string gzip(  // the body above, compressed
      "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\xAB\x56\x2A\xC9\xCC\xAB\x8C\xCF\x4C\x51\xB2\x52\x50\xB2\x54\xAA\x05"
      "\x00\x7C\xF6\x17\x0F\x10\x00\x00\x00",
      36);
  const std::string not_json = "the service's reply is not JSON that the sign-in can read: ";
  const std::string no = "HTTP/1.1 403 Forbidden\r\n";
  const std::string refused = "the service answered with HTTP status 403, and then ";
  std::string many_headers;
  // Each line has about 1,000 characters and passes by itself; 400 of them are too long only
  // together. The row with a single line of 200 KiB meets the other limit.
  for (int i = 0; i < 400; ++i)
    many_headers += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  // Twice the limit; the row with status 200 goes over it by a single byte.
  const std::string huge(2 * veltro::kMaxHttpBody, ' ');
  const auto reset = test::RawService::Ending::kReset;
  http_.Answer(path::kSignIn, {.status = 403});
  test::RawService raw;
  const std::string url = raw.url("http");
  const test::RefusingPort refusing;
  // The body is 16 bytes: a Content-Length of 100, or a chunk of hex 20, which is 32 bytes, breaks
  // off early, while the chunk of hex 10 is right and only its gzip coding is at fault. A sign or
  // a trailing letter makes a length no number, though strtol would read 16 from both; twenty
  // nines are past the largest 64-bit number and count as overflow.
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
      {url, "ann", "the service's reply was cut off", ok + "Content-Length: 100\r\n\r\n" + body},
      {url, "ann", "the service's reply was cut off", ok + "Content-Length: 100\r\n\r\n" + body, reset},
      {url, "ann", "the service's reply was cut off", ok + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + body},
      {url, "ann", "the length of a chunk of the service's reply cannot be read",
       ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body},
      {url, "ann", "the service closed the connection without a reply", ""},
      {url, "ann", "the service closed the connection without a reply", "", reset},
      {url, "ann", "the service's reply is not HTTP", "hello\r\n\r\n"},
      {url, "ann", "the service's reply is not HTTP", random},
      {url, "ann", "a header line of the service's reply is malformed", ok + "no colon\r\n\r\n"},
      {url, "ann", "the headers of the service's reply are too long taken together",
       ok + many_headers + "Content-Length: " + length + "\r\n\r\n" + body},
      {url, "ann", "a header line of the service's reply is too long",
       ok + "X-Long: " + std::string(200 << 10, 'a') + "\r\n\r\n"},
      {url, "ann", "the service's reply cannot be decoded from its transfer encoding",
       ok + "Transfer-Encoding: gzip, chunked\r\n\r\n10\r\n" + body + "\r\n0\r\n\r\n"},
      {url, "ann", refused + "the service's reply was cut off", no + "Content-Length: 1000\r\n\r\n0123456789"},
      {url, "ann", refused + "the service's reply is longer than 1 MiB",
       no + "Content-Length: " + std::to_string(huge.size()) + "\r\n\r\n" + huge},
      {url, "ann", refused + "the length of the service's reply is not a number",
       no + "Content-Length: abc\r\n\r\n" + body},
      {url, "ann", not_json + "it is empty", with_body("")},
      {url, "ann", not_json + "it is not valid JSON", with_body(R"({"tiny_id": "9")")},
      {url, "ann", not_json + "it is nested more than 64 deep", with_body(deep)},
      {url, "ann", not_json + "it is gzip-compressed, which was not asked for",
       ok + "Content-Encoding: gzip\r\nContent-Length: 36\r\n\r\n" + gzip},
      {url, "ann", "the service's reply names no id", with_body(R"([{"tiny_id": "9"}])")},
      {url, "ann", "the service's reply is longer than 1 MiB", with_body(std::string(veltro::kMaxHttpBody + 1, ' '))},
      {raw.url("https"), "ann", "the TLS handshake with the service failed",
       ok + "Content-Length: " + length + "\r\n\r\n" + body},
  };
  // The log keeps the lines of earlier rows, so the count must grow by exactly one with each.
  size_t failures = 0;
  for (const Case& c : cases) {
    raw.Reply(c.reply, c.ending);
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

// The sign-in gives up before the start would, so that its own cause is the one told.
TEST_F(WrapperTest, ASilentServiceFailsTheStartWithTheSignInsCauseWithinThirtySeconds) {
  http_.Stall(path::kSignIn);
  wrapper_->Init(config_, listener_);
  // 29.9 s is short of the start's own limit, so what is heard by then comes from the sign-in.
  test::Elapse(29900ms, 1s);
  EXPECT_THAT(listener_->heard.all(), ElementsAre("init 1 0"));
  EXPECT_THAT(log_.Read(), HasSubstr("ERROR. Sign-in failed: the service did not answer in time."));
  test::Elapse(60s, 10s);
  EXPECT_EQ(listener_->heard.size(), 1u);
  EXPECT_THAT(log_.Read(), Not(HasSubstr("AV_ERR_TIMEOUT")));
}

TEST_F(WrapperTest, AStartThatHearsNothingFailsAfterThirtySeconds) {
  // The fixture's wrapper is replaced, so wrapper_ is stale from here on and only `deaf` is used.
  NetworkProxyWrapper::DestroyInstance();
  NetworkProxyWrapper* const deaf = NetworkProxyWrapper::CreateInstance(this, 0);  // no proxy, so no answer ever
  deaf->Init(config_, listener_);
  // Nothing at 29.9 s and the failure 100 ms later pin the limit to 30 s.
  test::Elapse(29900ms, 1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
  test::Elapse(100ms);
  EXPECT_THAT(listener_->heard.all(), ElementsAre("init 1 0"));
  EXPECT_THAT(log_.Read(), HasSubstr("ERROR. OnInit failed. retCode = 1005."));
  EXPECT_THAT(log_.Read(), HasSubstr("ERROR. Sign-in failed: the service gave no answer within 30 s."));
}

// A tick that the timer's task drops, for want of memory, still comes, and once: the 30 s and the resends hold.
TEST_F(WrapperTest, AStartTickThatItsTaskDropsStillFailsTheStartAfterThirtySeconds) {
  NetworkProxyWrapper::DestroyInstance();
  NetworkProxyWrapper* const deaf = NetworkProxyWrapper::CreateInstance(this, 0);
  deaf->Init(config_, listener_);
  const test::RecordedFaults faults;
  // Set after Init, so that the timer has its thread and only its later calls fail. The name is
  // cut to the 15 characters that Linux keeps of a thread's name.
  const test::FailedThreadsNamed failing("NetworkProxyWra");
  test::Elapse(29900ms, 1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
  test::Elapse(100ms);
  EXPECT_THAT(listener_->heard.all(), ElementsAre("init 1 0"));
  EXPECT_EQ(faults.Take(1).at(0), "The NetworkProxyWrapper task dropped a call that failed: Cannot allocate memory");
  test::Elapse(60s, 10s);
  EXPECT_EQ(listener_->heard.size(), 1u);
}

// The success is queued first and the tick of the 30 s limit behind it, and the main thread runs
// neither until Next. By the time the tick runs the start is over, so it must count for nothing,
// in the log as well.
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

// Here the tick is queued before its start is undone, and runs while a later start waits for its
// answer. It has to be known as the earlier start's, or the new one would end with a time-out
// after no time at all.
TEST_F(WrapperTest, TheStartTickOfAnEarlierStartLeavesTheNextOneAlone) {
  http_.Stall(path::kSignIn);
  wrapper_->Init(config_, listener_);
  kl::AdvanceClock(30s);
  kl::SettleTasks();  // the tick waits for the main thread
  wrapper_->Uninit();
  http_.SetScript(path::kSignIn, {});
  wrapper_->Init(config_, listener_);
  EXPECT_EQ(listener_->Next(), "init 0 9") << log_.Read();
  test::Elapse(1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
  EXPECT_THAT(log_.Read(), Not(HasSubstr("AV_ERR_TIMEOUT")));
}

// The answer to a start may still wait for the main thread when that start is undone and the next one begins: it is
// dropped, and the next start has its own.
TEST_F(WrapperTest, TheAnswerToAnUndoneStartLeavesTheNextOneAlone) {
  http_.Answer(path::kSignIn, {.status = 403});
  wrapper_->Init(config_, listener_);
  pollfd queue{.fd = os::MainQueue::GetInstance().descriptor(), .events = POLLIN};
  ASSERT_EQ(poll(&queue, 1, test::kPatience.count()), 1);  // the refusal waits for the main thread
  wrapper_->Uninit();
  http_.SetScript(path::kSignIn, {});
  // Start reads the first event heard, so a refusal that was not dropped would show here as "init
  // 1 0".
  Start();
  EXPECT_THAT(log_.Read(), HasSubstr("OnInit. retCode = 6004, of an earlier start."));
  EXPECT_THAT(log_.Read(), Not(HasSubstr("Sign-in failed")));
}

// Without the thread of its timer nothing would end a start that hears nothing: the start fails at once and says why,
// though the messaging layer could have begun, and the next start has the thread.
TEST_F(WrapperTest, AStartWhoseTimerCannotHaveItsThreadFailsAtOnce) {
  // The sign-in is stalled, so the failure heard can only come from the timer's missing thread.
  http_.Stall(path::kSignIn);
  {
    const test::RefusedThreadsNamed refused("NetworkProxyWrapper");
    wrapper_->Init(config_, listener_);
    EXPECT_EQ(listener_->Next(), "init 1 0");
  }
  EXPECT_THAT(log_.Read(), HasSubstr("Sign-in failed: the NetworkProxyWrapper task could not start its thread: "
                                     "Resource temporarily unavailable."));
  wrapper_->Uninit();
  http_.SetScript(path::kSignIn, {});
  Start();
}

// 512 bytes is the most that passes in either direction. The 513-byte request is not sent, server
// type 3 leads nowhere, and the 513-byte reply is logged but not handed over; the echo of 512 goes
// all the way.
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

// A command that is out holds its own reference to the listener. The refused one lets go once its
// refusal has been handled, the stalled one at Uninit, and neither may leave the count above where
// it began, or the listener would never be freed.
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
  // Two refusals and this silence make three errors in the log; the closed connection below makes
  // four.
  EXPECT_TRUE(test::WaitUntil([&] { return Occurrences(log_.Read(), "OnRecvCmd ERROR.") == 3; }));

  test::RawService raw;
  const std::string body = R"({"tiny_id": "9"})";
  raw.Reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  nox::NoxManager::get().SignIn({raw.url("http"), "ann", "s3cret", "/data/of/ann"});
  Start();
  // An empty reply closes the connection before its first byte. The sign-in had to be answered
  // before this, since it goes to the same raw service.
  raw.Reply("");
  Send("reset");
  EXPECT_TRUE(test::WaitUntil([&] { return Occurrences(log_.Read(), "OnRecvCmd ERROR.") == 4; }));
  EXPECT_THAT(listener_->heard.all(), IsEmpty());

  // Once its status has said no, a reply is a refusal whatever the rest of it does.
  const std::string no = "HTTP/1.1 403 Forbidden\r\n";
  const std::string huge(2 * kMaxHttpBody, 'x');
  // Three ways for the rest of a 403 to go wrong: too long, cut off after 10 of 1000 bytes, and a
  // length that is no number. The result stays 6004 with the request, and the fault is added to
  // the description.
  const std::pair<std::string, std::string> broken[] = {
      {no + "Content-Length: " + std::to_string(huge.size()) + "\r\n\r\n" + huge,
       "the service's reply is longer than 1 MiB"},
      {no + "Content-Length: 1000\r\n\r\n0123456789", "the service's reply was cut off"},
      {no + "Content-Length: 10x\r\n\r\n0123456789", "the length of the service's reply is not a number"},
  };
  for (const auto& [reply, fault] : broken) {
    raw.Reply(reply);
    Send("no");
    EXPECT_EQ(listener_->Next(), "6004 room 2 channel 1 no") << fault;
    EXPECT_THAT(log_.Read(), HasSubstr("retCode = 6004, desc = the service answered with HTTP status 403, and then " +
                                       fault + ".\n"));
  }
}

// A reply to a request comes on channel 1 and a push on channel 2. The "pushes" in the sign-in's
// answer makes the wrapper poll for them each second, under sequence number 0, so a refused poll
// cannot be matched with a request.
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

  ASSERT_TRUE(AwaitLog("OnRecvCmd. seq = 0"));  // the first poll, refused: the service has no route for pushes

  // A refused poll names no request, so it ends none: here the second, refused while the request waits for its answer.
  const auto answer = std::make_shared<CKLEvent>();
  // The request's answer waits until the log shows the second refused poll, so that poll is
  // refused while the request is surely open.
  test::Spy(http_, "/v1/pair/request", [answer](const HttpRequest& request) {
    answer->Wait(test::kPatience);
    return Echo(request);
  });
  wrapper_->SendCmd(5, AsBytes("still ringing"), kC2SRequest, 0, kPairRoom);
  http_.Answer("/v1/pair/pushes", {.status = 403});
  test::Elapse(1s);
  ASSERT_TRUE(test::WaitUntil([&] { return Occurrences(log_.Read(), "OnRecvCmd. seq = 0, retCode = 6004.") == 2; }));
  EXPECT_THAT(log_.Read(), HasSubstr("HTTP status 403"));
  answer->Post();
  EXPECT_EQ(listener_->Next(), "room 1 channel 1 still ringing");

  http_.SetScript("/v1/pair/pushes", [pushed = std::make_shared<std::atomic<bool>>()](const HttpRequest&) {
    // exchange hands back the old value, so the first poll to get here receives "call" and later
    // ones an empty body, which is no push.
    return HttpReply{.body = pushed->exchange(true) ? "" : "call"};
  });
  test::Elapse(1s);
  EXPECT_EQ(listener_->Next(), "room 1 channel 2 call");
}

TEST_F(WrapperTest, ConvertsBothWaysFromAnyThreadAndTheFirstPairLearntStands) {
  Start();
  // 77 is unknown to the service and is left out of the result, which still succeeds.
  kl::Thread("media", [&] { NetworkProxyWrapper::GetInstance()->TinyId2OpenId({10, 77}, listener_); }).Join();
  EXPECT_EQ(listener_->Next(), "names 0 bob=10");

  // The directory now gives bob a second id. The callback reports it, since it tells what the
  // service said, but the wrapper's own table keeps 10; cy, new to the table, is taken in.
  service_.directory().Add("bob", 11);
  service_.directory().Add("cy", 12);
  wrapper_->OpenId2TinyId({"bob", "cy"}, listener_);
  EXPECT_EQ(listener_->Next(), "ids 0 bob=11 cy=12");
  EXPECT_EQ(wrapper_->GetTinyId("bob"), 10u);
  EXPECT_EQ(wrapper_->GetOpenId(12), "cy");
  // Longer than the eleven asks of a failing conversion would take: both conversions have stopped
  // asking.
  test::Elapse(12s, 1s);
  EXPECT_THAT(listener_->heard.all(), IsEmpty());
}

// One ask at once and ten more, a second apart, are the eleven; the time-out, 1005, comes a second
// after the last, at 11 s.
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
  // The failure must have been read before the script is removed, or the first ask might already
  // succeed and leave the retry untested.
  ASSERT_TRUE(AwaitLog("ERROR. OpenId2TinyId failed."));
  http_.SetScript(path::kTinyIds, {});
  test::Elapse(1s);
  EXPECT_EQ(listener_->Next(), "ids 0 bob=10");
}

// The media thread fetches the instance anew on each turn and stops when there is none, so
// destroying the wrapper is what ends its loop. Meanwhile a reply and a tick are queued for the
// main thread and must find nobody to call.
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
  // The queued calls have given back their references as well; the fixture's is the one left.
  EXPECT_EQ(listener_->RefCount(), 1);
}

}  // namespace
}  // namespace veltro::FlintKit
