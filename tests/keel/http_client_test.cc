/*
 * Drives the HTTP client from the test thread against local servers and compares what each
 * transfer reports. Clients are made, started and released on one task, whose callbacks pass
 * events and completions to recorders that the test thread reads. Time for the pace and timeout
 * checks is moved by the tests through test::Elapse, while test::WaitUntil waits for real progress
 * on sockets and threads. Many tests let time pass after the last completion and look for an empty
 * recorder, which shows that a transfer does not complete twice.
 */
#include "keel/http_client.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <new>
#include <thread>

#include "keel/task.h"
#include "keel/thread.h"
#include "tests/service/spy.h"
#include "tests/support/descriptors.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/raw_service.h"
#include "tests/support/refused_threads.h"

namespace veltro {
namespace {

using testing::ElementsAre;

// The outcome of one transfer as a comparable value. Fields left out of an expectation keep their
// defaults and are compared too: {kHttpBadUrl} also demands status 0, an empty body, no reply
// fault and no system error.
struct Completion {
  uint32_t error = 0;
  uint32_t status = 0;
  std::string body;
  // A second fault behind the main one: a 403 whose body is cut short has error kHttpBadStatus and
  // reply_fault kHttpTruncated.
  uint32_t reply_fault = kHttpOk;
  int system_error = 0;
  bool operator==(const Completion&) const = default;
  // GoogleTest finds this by its name to print a mismatch; the body is cut to 40 characters
  // because some tests fetch bodies of kMaxHttpBody bytes.
  friend void PrintTo(const Completion& completion, std::ostream* out) {
    *out << "{" << completion.error << ", " << completion.status << ", \"" << completion.body.substr(0, 40) << "\", "
         << completion.reply_fault << ", " << completion.system_error << "}";
  }
};

class HttpClientTest : public testing::Test, protected IHttpClientSink {
 protected:
  HttpClientTest() { task_->Start(); }
  // Stops the task before any member is destroyed: its callbacks write to the recorders, which are
  // declared after it and so are destroyed first.
  ~HttpClientTest() override { task_->Stop(); }

  // Makes a fresh client on the task, replacing one still held, and returns once the transfer is
  // started, not when it is complete. Capturing by reference is sound because the call waits for
  // the lambda to finish.
  void Start(const std::function<void(IHttpClient&)>& start) {
    task_->PushTaskAndWait([&] {
      client_ = kl_create_httpclient(task_);
      client_->SetSink(this);
      start(*client_);
    });
  }

  // Starts a GET and waits for its completion. It must run on the test thread: the completion is
  // delivered on the task, which would otherwise be waiting for itself.
  Completion Get(const std::string& url) {
    Start([&](IHttpClient& client) { client.Get(url); });
    return completions_.Take(1).at(0);
  }

  void OnConnecting(IHttpClient*) override { events_.Add("connecting"); }
  void OnConnected(IHttpClient*) override { events_.Add("connected"); }
  void OnRedirected(IHttpClient*) override { events_.Add("redirected"); }
  void OnDownloadStart(IHttpClient*) override { events_.Add("start"); }
  // Keeps the latest count rather than adding up; it is written on the task and read on the test
  // thread, hence the atomic.
  void OnProgress(IHttpClient*, size_t bytes) override { bytes_received_ = bytes; }

  // Every test releases the client inside its completion.
  void OnDownloadComplete(IHttpClient* client, uint32_t error) override {
    EXPECT_TRUE(task_->IsCurrent());
    // Everything is read before the reset below destroys the client; the body is copied into a
    // string of its own.
    Completion completion{error, client->GetStatusCode(), std::string(client->GetBody()), client->GetReplyFault(),
                          client->GetSystemError()};
    client_.reset();
    // Added after the release, so by the time a test has taken the completion the client is gone
    // and its descriptors can be counted.
    completions_.Add(std::move(completion));
  }

  // Declared first, so it is in place before the server, the task and the client are made, and
  // outlasts them.
  test::FrozenClock clock_;
  service::HttpServer server_;
  const CScopePtr<CKLTaskBase> task_ = KLTaskCreate("http");
  std::unique_ptr<IHttpClient> client_;
  test::Recorder<std::string> events_;
  test::Recorder<Completion> completions_;
  std::atomic<size_t> bytes_received_ = 0;
};

// Runs a server that the test has set up itself.
class Listener {
 public:
  // The members are initialized in the order of their declaration: the port is bound and the
  // address known before the thread starts to listen. The wait then holds the test back until the
  // server runs, so neither a request nor stop() comes too early.
  explicit Listener(httplib::Server& server)
      : server_(server),
        address_("127.0.0.1:" + std::to_string(server.bind_to_any_port("127.0.0.1"))),
        thread_("server", [this] { server_.listen_after_bind(); }) {
    EXPECT_TRUE(test::WaitUntil([this] { return server_.is_running(); }));
  }
  // Makes listen_after_bind return, so the thread can run out when the members are destroyed. The
  // server is held by reference and must be declared before its Listener.
  ~Listener() { server_.stop(); }

  const std::string& address() const { return address_; }

 private:
  httplib::Server& server_;
  const std::string address_;
  kl::Thread thread_;
};

TEST_F(HttpClientTest, GetFollowsARedirectAndReportsEachStage) {
  server_.Answer("/old", {.status = 302, .headers = {{"Location", "/new"}}});
  server_.Answer("/new", {.body = "moved"});
  EXPECT_EQ(Get(server_.url() + "/old"), (Completion{kHttpOkRedirected, 200, "moved"}));
  // Two requests are made, yet connecting and connected are each reported once; the redirect shows
  // as an event of its own.
  EXPECT_THAT(events_.all(), ElementsAre("connecting", "connected", "redirected", "start"));
  // The five bytes of "moved", the body of the last reply.
  EXPECT_EQ(bytes_received_, 5u);
}

TEST_F(HttpClientTest, PostCarriesAnyBytesAndItsHeadersToOneServerOnly) {
  // The explicit length 5 keeps the null byte, where a plain literal would end after the a.
  const std::string bytes("a\0\xFF\r\n", 5);
  server_.Route("/echo", [](const service::HttpRequest& request) {
    // at() throws when the Secret header is missing, so a reply of 200 proves that both header and
    // body arrived.
    return service::HttpReply{.body = request.headers.at("Secret") + request.body};
  });
  // A 307 asks for the same method and body again at the new place. Had the client followed it,
  // /echo would have answered 200 with the secret; instead the post ends at the first reply.
  server_.Answer("/away", {.status = 307, .headers = {{"Location", "/echo"}}});
  const auto post = [&](const char* path) {
    Start([&](IHttpClient& client) { client.Post(server_.url() + path, bytes, {"Secret: s"}); });
    return completions_.Take(1).at(0);
  };
  EXPECT_EQ(post("/echo"), (Completion{kHttpOk, 200, "s" + bytes}));
  EXPECT_EQ(post("/away"), (Completion{kHttpBadStatus, 307, ""}));
}

TEST_F(HttpClientTest, EachFailureIsOneCompletionWithoutABody) {
  server_.Answer("/busy", {.status = 503, .body = "later"});
  // Exactly kMaxHttpBody bytes must pass and one more must fail, which fixes the limit from both
  // sides.
  server_.Answer("/full", {.body = std::string(kMaxHttpBody, 'x')});
  server_.Answer("/huge", {.body = std::string(kMaxHttpBody + 1, 'x')});
  server_.Answer("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
  server_.Answer("/file", {.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
  // The status shows how far each transfer came: 0 when no reply was read, as for a bad URL or a
  // refused connection, and otherwise that of the last reply. The redirect to a file: URL
  // therefore ends as kHttpBadUrl with 302, while the same URL given directly has 0.
  const std::pair<std::string, Completion> cases[] = {
      {"", {kHttpBadUrl}},
      {"file:///etc/passwd", {kHttpBadUrl}},
      {"http://127.0.0.1:1/", {kHttpUnreachable}},
      {server_.url() + "/busy", {kHttpBadStatus, 503}},
      {server_.url() + "/huge", {kHttpBodyTooLong, 200}},
      {server_.url() + "/loop", {kHttpBroken, 302}},
      {server_.url() + "/file", {kHttpBadUrl, 302}},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(Get(url), expected) << url;
  EXPECT_EQ(Get(server_.url() + "/full").body.size(), kMaxHttpBody);
  // Gives a stray second completion time to appear; each Get above has taken exactly one.
  test::Elapse(10s, 1s);
  EXPECT_EQ(completions_.size(), 0u);
}

// A socket, or for a host name the pair of descriptors and the thread that look it up. No name is looked up here: the
// look-up cannot begin.
TEST_F(HttpClientTest, ATransferThatCannotHaveADescriptorSaysSoInTheSystemsCode) {
  if (test::kWhyDescriptorsLast) GTEST_SKIP() << test::kWhyDescriptorsLast;
  server_.Answer("/quick", {.body = "quick"});
  for (const std::string& url : {server_.url() + "/quick", std::string("http://service.invalid/quick")}) {
    {
      // Lives in an inner block so that the descriptors are given back before the same client code
      // must succeed below.
      const test::DescriptorsUsedUp used_up;
      EXPECT_EQ(Get(url), (Completion{.error = kHttpNoResources, .system_error = EMFILE})) << url;
    }
    EXPECT_EQ(Get(server_.url() + "/quick"), (Completion{kHttpOk, 200, "quick"}));
  }
}

// Transfers under way at once take no descriptor beyond their own, each a wake-up pair and its socket: with just those
// to spare, every one gets as far as its connection, which nothing here accepts.
TEST_F(HttpClientTest, TransfersAtOnceTakeNoDescriptorsButTheirOwn) {
  if (test::kWhyDescriptorsCounted) GTEST_SKIP() << test::kWhyDescriptorsCounted;
  constexpr int kTransfers = 2;
  constexpr int kRounds = 20;  // their starts meet at random
  // A sink for each transfer, since the fixture's own sink releases client_ and can serve one
  // client at a time.
  struct Transfer final : IHttpClientSink {
    void OnConnecting(IHttpClient*) override {}
    void OnConnected(IHttpClient*) override {}
    void OnRedirected(IHttpClient*) override {}
    void OnDownloadStart(IHttpClient*) override {}
    void OnProgress(IHttpClient*, size_t) override {}
    void OnDownloadComplete(IHttpClient* ended, uint32_t error) override {
      // Added before the release, the reverse of the fixture's order: reset() destroys the client
      // that ended points to, so its error must be read first. The test may thus see the
      // completion while the client still exists.
      completions->Add({.error = error, .system_error = ended->GetSystemError()});
      client.reset();
    }
    std::unique_ptr<IHttpClient> client;
    test::Recorder<Completion>* completions = nullptr;
  };
  const std::string url = "http://127.0.0.1:1/";
  EXPECT_EQ(Get(url), Completion{kHttpUnreachable});  // the task's own descriptors are made once, for its first timer
  for (int round = 0; round < kRounds; ++round) {
    Transfer transfers[kTransfers];
    // Two for the wake-up pair and one for the socket make 3 for each transfer, so 6 are spare for
    // two. A single one more held by either would leave the other short, and it would end as
    // kHttpNoResources instead of kHttpUnreachable.
    const test::DescriptorsUsedUp used_up(3 * kTransfers);
    // Both are started within one task, so neither completion can be handled on the task before
    // both transfers exist.
    task_->PushTaskAndWait([&] {
      for (Transfer& transfer : transfers) {
        transfer.completions = &completions_;
        transfer.client = kl_create_httpclient(task_);
        transfer.client->SetSink(&transfer);
        transfer.client->Get(url);
      }
    });
    // The completions are compared without regard to which transfer ended first, as they are all
    // expected to be equal.
    const std::vector<Completion> completions = completions_.Take(kTransfers);
    task_->PushTaskAndWait([] {});  // each lets go of its client after its completion
    ASSERT_THAT(completions, testing::Each(Completion{kHttpUnreachable})) << "round " << round;
  }
}

// A transfer whose thread the system refuses completes once, at once, in the system's words.
TEST_F(HttpClientTest, ATransferWhoseThreadIsRefusedSaysSoInTheSystemsCode) {
  server_.Answer("/quick", {.body = "quick"});
  // With 0 threads allowed, the first one asked for is refused. The refusal ends with the call, so
  // the next Get has its thread again.
  EXPECT_EQ(test::RefusingThreadsAfter(0, [&] { return Get(server_.url() + "/quick"); }),
            (Completion{.error = kHttpNoResources, .system_error = EAGAIN}));
  EXPECT_EQ(Get(server_.url() + "/quick"), (Completion{kHttpOk, 200, "quick"}));
  test::Elapse(10s, 1s);
  EXPECT_EQ(completions_.size(), 0u);
}

// A transfer whose thread fails ends at once, as one without resources where memory was wanting, rather than at its
// pace check; the client goes on.
TEST_F(HttpClientTest, ATransferWhoseThreadFailsSaysSoAtOnce) {
  server_.Answer("/quick", {.body = "quick"});
  const test::RecordedFaults faults;
  {
    const test::FailedThreadsNamed failing("KLHttp");
    // The completion is taken before the test moves the clock, so the pace check cannot be what
    // ended the transfer.
    EXPECT_EQ(Get(server_.url() + "/quick"), (Completion{.error = kHttpNoResources, .system_error = ENOMEM}));
  }
  // The fault is also recorded once, under the name of the thread, in the words for ENOMEM.
  EXPECT_THAT(faults.Take(1), ElementsAre("The KLHttp thread stopped: Cannot allocate memory"));
  EXPECT_EQ(Get(server_.url() + "/quick"), (Completion{kHttpOk, 200, "quick"}));
  test::Elapse(10s, 1s);
  EXPECT_EQ(completions_.size(), 0u);
}

// Want of memory wherever a transfer is being made either leaves the client untouched, thrown on to the caller, or
// ends the transfer as one without resources, once; the client goes on.
TEST_F(HttpClientTest, ATransferThatWantsMemoryAsItStartsCompletesOnceOrNotAtAll) {
  if (test::kWhyNoFailingAllocations) GTEST_SKIP() << test::kWhyNoFailingAllocations;
  server_.Answer("/quick", {.body = "quick"});
  const std::string url = server_.url() + "/quick";
  const Completion refused{.error = kHttpNoResources, .system_error = ENOMEM};
  int failed = 0;
  // Lets one more allocation succeed in each round, so the failure moves step by step through the
  // whole start. A round ends in one of three ways: Get throws, the transfer completes as refused,
  // or it succeeds, which ends the loop.
  for (long allowed = 0;; ++allowed) {
    // Bounds the search, should no number of allocations ever be enough.
    ASSERT_LT(allowed, 1000);
    bool threw = false;
    task_->PushTaskAndWait([&] {
      client_ = kl_create_httpclient(task_);
      client_->SetSink(this);
      client_->Configure(0, 1000, 1);  // a transfer that was made is never too slow
      try {
        // Covers Get alone: the client is already made and configured. Unwinding destroys it
        // before the handler runs, so the handler and the checks can allocate again.
        const test::AllocationsFailAfter fail(allowed);
        client_->Get(url);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    });
    test::Elapse(2s, 1s);  // past the pace check
    if (threw) {
      EXPECT_EQ(completions_.size(), 0u) << allowed;
      // After a throw no completion comes to release the client, so the test does it, on the task
      // where the client lives.
      task_->PushTaskAndWait([&] { client_.reset(); });
      continue;
    }
    const Completion completion = completions_.Take(1).at(0);
    test::Elapse(2s, 1s);
    EXPECT_EQ(completions_.size(), 0u) << allowed;
    // A refusal has come exactly once and is counted; anything else must be the full reply, after
    // which further rounds would show nothing new.
    if (completion != refused) {
      EXPECT_EQ(completion, (Completion{kHttpOk, 200, "quick"})) << allowed;
      break;
    }
    ++failed;
  }
  // Shows that at least one failure was reported as a completion; without it the loop would also
  // pass if every failure had been thrown.
  EXPECT_GT(failed, 0);
  EXPECT_EQ(Get(url), (Completion{kHttpOk, 200, "quick"}));
}

// Each fault of a reply, written out byte for byte, has its own code.
TEST_F(HttpClientTest, EachFaultOfTheReplyHasItsOwnCode) {
  using Ending = test::RawService::Ending;
  // One scripted reply: the bytes to send, how the connection ends after them, and the completion
  // they must lead to.
  struct Case {
    const char* name;
    std::string reply;
    Ending ending;
    Completion expected;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string body = "{}";
  const std::string length = std::to_string(body.size());
  // The length 12 counts the null byte, and the blank line inside makes the bytes end like a
  // header block without being one.
  const std::string random("\x8F\x00\xE2\x13\x7F\x01\xC4\r\n\r\n\xAB", 12);
  const std::string no = "HTTP/1.1 403 Forbidden\r\n";
  std::string many_headers;
  // Each line is about 1 KB and harmless alone; it is their sum, over 400,000 bytes, that goes
  // beyond the limit.
  for (int i = 0; i < 400; ++i)
    many_headers += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  // One single line of 204,800 letters, so that the limit on a line is met rather than the one on
  // their sum.
  const std::string long_header = "X-Long: " + std::string(200 << 10, 'a') + "\r\n";
  const std::string huge = std::string(2 * kMaxHttpBody, 'x');
  // Rows with a readable status line expect its status even though the rest is broken, and a
  // refusal keeps kHttpBadStatus with the later fault in reply_fault. Chunk lengths are
  // hexadecimal: "10" promises 16 bytes where two follow, while "2" is met in full, so that row
  // fails for want of the closing chunk of length 0. The last rows are replies that look odd and
  // must still succeed.
  const Case cases[] = {
      {"closed without a reply", "", Ending::kClose, {kHttpNoReply}},
      {"reset without a reply", "", Ending::kReset, {kHttpNoReply}},
      {"closed inside the status line", "HTTP/1.1 20", Ending::kClose, {kHttpNoReply}},
      {"closed inside a body of stated length",
       ok + "Content-Length: 100\r\n\r\n" + body,
       Ending::kClose,
       {kHttpTruncated, 200}},
      {"reset inside a body of stated length",
       ok + "Content-Length: 100\r\n\r\n" + body,
       Ending::kReset,
       {kHttpTruncated, 200}},
      {"reset after the headers", ok + "Content-Length: 100\r\n\r\n", Ending::kReset, {kHttpTruncated, 200}},
      {"closed inside a chunk",
       ok + "Transfer-Encoding: chunked\r\n\r\n10\r\n" + body,
       Ending::kClose,
       {kHttpTruncated, 200}},
      {"closed before the last chunk",
       ok + "Transfer-Encoding: chunked\r\n\r\n2\r\n" + body + "\r\n",
       Ending::kClose,
       {kHttpTruncated, 200}},
      {"a chunk length that is no number",
       ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body,
       Ending::kClose,
       {kHttpBadChunk, 200}},
      {"a greeting", "hello\r\n\r\n", Ending::kClose, {kHttpNotHttp}},
      {"random bytes", random, Ending::kClose, {kHttpNotHttp}},
      {"a header line without a colon", ok + "no colon\r\n\r\n", Ending::kClose, {kHttpBadHeader, 200}},
      {"a length of letters", ok + "Content-Length: abc\r\n\r\n" + body, Ending::kClose, {kHttpLengthNotNumber, 200}},
      {"a length with a letter after it",
       ok + "Content-Length: " + length + "x\r\n\r\n" + body,
       Ending::kClose,
       {kHttpLengthNotNumber, 200}},
      {"a length with a sign",
       ok + "Content-Length: +" + length + "\r\n\r\n" + body,
       Ending::kClose,
       {kHttpLengthNotNumber, 200}},
      {"a length beyond 64 bits",
       ok + "Content-Length: 99999999999999999999\r\n\r\n" + body,
       Ending::kClose,
       {kHttpLengthOverflows, 200}},
      {"two length headers that disagree",
       ok + "Content-Length: 100\r\nContent-Length: " + length + "\r\n\r\n" + body,
       Ending::kClose,
       {kHttpLengthsDisagree, 200}},
      {"a list of lengths that disagree",
       ok + "content-length: " + length + ", 100\r\n\r\n" + body,
       Ending::kClose,
       {kHttpLengthsDisagree, 200}},
      {"more headers than libcurl takes",
       ok + many_headers + "Content-Length: " + length + "\r\n\r\n" + body,
       Ending::kClose,
       {kHttpHeadersTooLong, 200}},
      {"a header line longer than libcurl takes",
       ok + long_header + "Content-Length: " + length + "\r\n\r\n" + body,
       Ending::kClose,
       {kHttpHeaderTooLong, 200}},
      {"a body that does not decode from its transfer encoding",
       ok + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n" + body + "\r\n0\r\n\r\n",
       Ending::kClose,
       {kHttpBadEncoding, 200}},
      {"an unknown transfer encoding",
       ok + "Transfer-Encoding: rot13, chunked\r\n\r\n2\r\n" + body + "\r\n0\r\n\r\n",
       Ending::kClose,
       {kHttpBadEncoding, 200}},
      {"a refusal", no + "Content-Length: 2\r\n\r\nno", Ending::kClose, {kHttpBadStatus, 403}},
      {"a refusal cut short",
       no + "Content-Length: 1000\r\n\r\n0123456789",
       Ending::kClose,
       {kHttpBadStatus, 403, "", kHttpTruncated}},
      {"a refusal reset after its headers",
       no + "Content-Length: 100\r\n\r\n",
       Ending::kReset,
       {kHttpBadStatus, 403, "", kHttpTruncated}},
      {"a refusal longer than 1 MiB",
       no + "Content-Length: " + std::to_string(huge.size()) + "\r\n\r\n" + huge,
       Ending::kClose,
       {kHttpBadStatus, 403, "", kHttpBodyTooLong}},
      {"a refusal with a length of letters",
       no + "Content-Length: abc\r\n\r\nno",
       Ending::kClose,
       {kHttpBadStatus, 403, "", kHttpLengthNotNumber}},
      {"a refusal with a header line without a colon",
       no + "no colon\r\n\r\n",
       Ending::kClose,
       {kHttpBadStatus, 403, "", kHttpBadHeader}},
      {"a refusal with a header line longer than libcurl takes",
       "HTTP/1.1 500 Oops\r\n" + long_header + "\r\n",
       Ending::kClose,
       {kHttpBadStatus, 500, "", kHttpHeaderTooLong}},
      {"lengths that agree",
       ok + "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n" + body,
       Ending::kClose,
       {kHttpOk, 200, body}},
      {"a list of lengths that agree",
       ok + "Content-Length: " + length + ", " + length + "\r\n\r\n" + body,
       Ending::kClose,
       {kHttpOk, 200, body}},
      {"a whole chunked body, then a reset",
       ok + "Transfer-Encoding: chunked\r\n\r\n2\r\n" + body + "\r\n0\r\n\r\n",
       Ending::kReset,
       {kHttpOk, 200, body}},
  };
  test::RawService raw;
  for (const Case& c : cases) {
    // The reply is set before the request goes out, as the server answers with whatever was set
    // last.
    raw.Reply(c.reply, c.ending);
    Start([&](IHttpClient& client) { client.Post(raw.url("http"), "{}", {}); });
    EXPECT_EQ(completions_.Take(1).at(0), c.expected) << c.name;
  }
  raw.Reply(ok + "Content-Length: " + length + "\r\n\r\n" + body);
  // The server answers the TLS handshake with plain HTTP, so no status is ever read.
  EXPECT_EQ(Get(raw.url("https")), Completion{kHttpTlsFailed}) << "a plain server at an https:// URL";
}

// A refusal whose status has come stays one when the rest of its reply stalls.
TEST_F(HttpClientTest, AServerThatKeepsThePaceIsWaitedForAndOneThatStallsIsNot) {
  std::atomic<bool> finish = false;
  httplib::Server server;
  // The path names the status to answer with: /403 gives a 403.
  server.Get(R"(/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write("0123456789", 10);
      // Holds the reply open after ten bytes, in real time. The bound lets the server's thread go
      // even if the test ends early and never sets finish.
      for (int ms = 0; !finish && ms < test::kPatience.count(); ++ms) std::this_thread::sleep_for(1ms);
      return false;
    });
  });
  const Listener listener(server);
  for (const auto& [status, expected] : {std::pair{200, Completion{kHttpTimedOut}},
                                         std::pair{403, Completion{kHttpBadStatus, 403, "", kHttpTimedOut}}}) {
    // The round before left 10 here, which would satisfy the wait below before this transfer had
    // received anything.
    bytes_received_ = 0;
    Start([&](IHttpClient& client) {
      client.Configure(5, 1000, 2);
      client.Get("http://" + listener.address() + "/" + std::to_string(status));
    });
    // Time may move only once the ten bytes are in; otherwise part of it would pass before the
    // stall begins.
    EXPECT_TRUE(test::WaitUntil([&] { return bytes_received_ == 10; }));
    // Nothing may come by 3900 ms, and the completion must be there at 4000 ms, so the end is
    // fixed to within 100 ms.
    test::Elapse(3900ms);
    EXPECT_EQ(completions_.size(), 0u);
    test::Elapse(100ms);
    EXPECT_THAT(completions_.Take(), ElementsAre(expected)) << status;
  }
  // Frees the handlers still waiting, so that the server can stop when the listener is destroyed.
  finish = true;
}

// However patient the transfer, the rest of a refusal is not waited for long: neither when it stalls, nor when it
// trickles at a pace that the transfer would wait for.
TEST_F(HttpClientTest, ARefusalWhoseRestStallsOrTricklesEndsWithinSecondsAsARefusal) {
  std::atomic<bool> finish = false;
  // The total that the server may have sent so far. The provider sleeps until this passes its
  // offset and then sends the difference: at offset 10, raising it to 11 sends one byte.
  std::atomic<size_t> sendable = 0;
  httplib::Server server;
  server.Post("/sign-in", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 403;
    // 100 bytes are promised and at most 15 are sent, so the reply never completes by itself.
    response.set_content_provider(100, "text/plain", [&](size_t offset, size_t, httplib::DataSink& sink) {
      for (int ms = 0; !finish && sendable <= offset && ms < test::kPatience.count(); ++ms)
        std::this_thread::sleep_for(1ms);
      const std::string bytes(sendable > offset ? sendable - offset : 0, 'x');
      return !finish && !bytes.empty() && sink.write(bytes.data(), bytes.size());
    });
  });
  const Listener listener(server);
  for (const bool trickles : {false, true}) {
    sendable = 10;
    bytes_received_ = 0;
    Start([&](IHttpClient& client) {
      // The trickling transfer has a pace to keep, which a byte a second satisfies, and the
      // stalling one a timeout of 60 seconds; neither setting would end the transfer within the
      // five seconds tested.
      trickles ? client.Configure(1, 1000, 1) : client.SetTimeout(60'000);
      client.Post("http://" + listener.address() + "/sign-in", "{}", {});
    });
    EXPECT_TRUE(test::WaitUntil([&] { return bytes_received_ == 10; }));
    for (int second = 0; second < 5; ++second) {
      if (trickles) {
        ++sendable;
        // The byte must have arrived before the second passes, or it would count towards a later
        // one.
        EXPECT_TRUE(test::WaitUntil([&] { return bytes_received_ == sendable; }));
      }
      // Four steps of 1000 ms and one of 900 make 4900 ms without a completion; the last 100 ms
      // below bring it to five seconds, where it must end.
      test::Elapse(second < 4 ? 1000ms : 900ms);
      EXPECT_EQ(completions_.size(), 0u) << trickles;
    }
    test::Elapse(100ms);
    EXPECT_THAT(completions_.Take(), ElementsAre(Completion{kHttpBadStatus, 403, "", kHttpTimedOut})) << trickles;
  }
  finish = true;
}

TEST_F(HttpClientTest, AnAbandonedTransferEndsAtOnceAndSaysNothing) {
  const auto requests = test::SpyAndStall(server_, "/slow");
  server_.Answer("/quick", {.body = "quick"});
  Start([&](IHttpClient& client) { client.Get(server_.url() + "/slow"); });
  // Waits until the request has reached the server, so that a transfer truly under way is
  // abandoned.
  requests->Take(1);
  // Uses the same client instead of Start, which would make a new one: a second Get drops the
  // first transfer, and the one completion belongs to the second.
  task_->PushTaskAndWait([&] { client_->Get(server_.url() + "/quick"); });
  EXPECT_THAT(completions_.Take(1), ElementsAre(Completion{kHttpOk, 200, "quick"}));

  Start([&](IHttpClient& client) { client.Get(server_.url() + "/slow"); });
  requests->Take(1);
  // Destroying the client abandons its transfer as well, this time with nothing to follow.
  task_->PushTaskAndWait([&] { client_.reset(); });
  test::Elapse(10s, 1s);
  EXPECT_EQ(completions_.size(), 0u);
}

// A host that spawns a program while a request is out, as a long poll always is, hands it none of its connections.
TEST_F(HttpClientTest, ARequestsConnectionIsClosedOnExec) {
  const auto requests = test::SpyAndStall(server_, "/slow");
  Start([&](IHttpClient& client) { client.Get(server_.url() + "/slow"); });
  requests->Take(1);
  // The port is what follows the last colon of the server's URL; it tells the client's connection
  // from other sockets.
  const uint16_t port = static_cast<uint16_t>(std::stoi(server_.url().substr(server_.url().rfind(':') + 1)));
  int connections = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int descriptor = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // Files and unconnected sockets fail getpeername. The server's end of the connection is in
    // this process too, but its peer is the client's port, so it does not match.
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port) {
      continue;
    }
    ++connections;
    EXPECT_TRUE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << descriptor;
  }
  // Without this count the test would also pass if the loop had matched no descriptor at all.
  EXPECT_EQ(connections, 1);
  // The server never finishes its reply, so no completion releases the client before the fixture
  // is torn down.
  task_->PushTaskAndWait([&] { client_.reset(); });
}

TEST_F(HttpClientTest, RefusesACertificateThatNobodyVouchesFor) {
  const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                           EVP_PKEY_free);
  const std::unique_ptr<X509, void (*)(X509*)> certificate(X509_new(), X509_free);
  // Valid from an hour ago to an hour ahead, so that its dates are no reason to refuse it.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  // This name belongs to the certificate and must not be freed here.
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const uint8_t*>("127.0.0.1"), -1, -1, 0);
  // The issuer is the subject itself, so the certificate is signed by its own key and no known
  // authority stands behind it.
  X509_set_issuer_name(certificate.get(), name);
  X509_set_pubkey(certificate.get(), key.get());
  // Ed25519 takes no separate digest, hence the null pointer; the result is the signature's
  // length, or 0 on failure.
  ASSERT_GT(X509_sign(certificate.get(), key.get(), nullptr), 0);

  httplib::SSLServer server(certificate.get(), key.get());
  const Listener listener(server);
  EXPECT_EQ(Get("https://" + listener.address()), Completion{kHttpUntrusted});
}

}  // namespace
}  // namespace veltro
