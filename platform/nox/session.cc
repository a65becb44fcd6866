#include "nox/session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "keel/json.h"
#include "keel/url.h"

namespace veltro::nox {
namespace {

// Below the 30 s in which the start above it gives up, so that the host hears the sign-in's own cause.
constexpr uint64_t kSignInTimeoutMs = 20'000;
constexpr uint64_t kPushPollTimeoutMs = 30'000;
constexpr kl::Milliseconds kPushPollPause = 1s;  // after a poll that brought nothing

static_assert(kMaxHttpBody == 1 << 20 && kMaxJsonDepth == 64, "as the cause lines say");

// What each failure of the transfer tells the host, and the cause line of a failed sign-in.
struct FailureText {
  uint32_t error;
  int code;
  const char* cause;
};

constexpr FailureText kFailures[] = {
    {kHttpBadUrl, kNoxNoService, "the service's URL is malformed"},
    {kHttpUnreachable, kNoxNoService,
     "the service cannot be reached: the connection was refused, or its host is unknown"},
    {kHttpUntrusted, kNoxNoService, "the service's certificate is not trusted"},
    {kHttpTimedOut, kNoxTimedOut, "the service did not answer in time"},
    {kHttpTlsFailed, kNoxNoService, "the TLS handshake with the service failed"},
    {kHttpNoReply, kNoxBadReply, "the service closed the connection without a reply"},
    {kHttpNotHttp, kNoxBadReply, "the service's reply is not HTTP"},
    {kHttpBadHeader, kNoxBadReply, "a header line of the service's reply is malformed"},
    {kHttpLengthNotNumber, kNoxBadReply, "the length of the service's reply is not a number"},
    {kHttpLengthOverflows, kNoxBadReply, "the length of the service's reply overflows"},
    {kHttpLengthsDisagree, kNoxBadReply, "the service's reply gives two lengths that disagree"},
    {kHttpBadChunk, kNoxBadReply, "the length of a chunk of the service's reply cannot be read"},
    {kHttpTruncated, kNoxBadReply, "the service's reply was cut off"},
    {kHttpBodyTooLong, kNoxBadReply, "the service's reply is longer than 1 MiB"},
    {kHttpHeadersTooLong, kNoxBadReply, "the headers of the service's reply are too long taken together"},
    {kHttpHeaderTooLong, kNoxBadReply, "a header line of the service's reply is too long"},
    {kHttpBadEncoding, kNoxBadReply, "the service's reply cannot be decoded from its transfer encoding"},
};

FailureText FailureOf(uint32_t error) {
  const auto known = std::ranges::find(kFailures, error, &FailureText::error);
  return known == std::end(kFailures) ? FailureText{error, kNoxBadReply, "the exchange with the service failed"}
                                      : *known;
}

// A refusal is told by its status, and then by what became of the rest of its reply.
std::string RefusalText(const IHttpClient& client) {
  std::string text = "the service answered with HTTP status " + std::to_string(client.GetStatusCode());
  const uint32_t fault = client.GetReplyFault();
  if (fault == kHttpTimedOut) return text + ", and then the rest of its reply did not come in time";
  return fault == kHttpOk ? text : text + ", and then " + FailureOf(fault).cause;
}

Outcome OutcomeOf(const IHttpClient& client, uint32_t error) {
  if (HttpSucceeded(error)) return {0, std::string(client.GetBody())};
  if (error == kHttpBadStatus) return {kNoxRefused, RefusalText(client)};
  if (error == kHttpNoResources)
    return {kNoxNoResources, "the exchange with the service could not begin: " +
                                 std::error_code(client.GetSystemError(), std::generic_category()).message()};
  const FailureText failure = FailureOf(error);
  return {failure.code, failure.cause};
}

bool HasWebScheme(const std::string& url) {
  std::string scheme = url.substr(0, url.find("://") + 1);
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http:" || scheme == "https:";
}

// Why a reply's body is not JSON that can be read, or null when it is.
const char* WhyNotJson(std::string_view body, JsonFault fault) {
  constexpr std::string_view kGzipMagic = "\x1F\x8B";
  if (fault == JsonFault::kNone) return nullptr;
  if (body.empty()) return "it is empty";
  if (body.starts_with(kGzipMagic)) return "it is gzip-compressed, which was not asked for";
  if (fault == JsonFault::kTooDeep) return "it is nested more than 64 deep";
  return "it is not valid JSON";
}

// A line break in the token would start a header of the giver's choice.
bool FitsHeader(const std::string& text) {
  return std::ranges::none_of(text, [](unsigned char c) { return std::iscntrl(c); });
}

}  // namespace

void Outcome::Tell(NoxCallBack* callback) const {
  if (callback) code == 0 ? callback->OnSuccess() : callback->OnError(code, text);
}

void Outcome::Tell(NoxPacketCallBack* callback) const {
  if (callback) code == 0 ? callback->OnSuccess(text) : callback->OnError(code, text);
}

// A request in flight. It leaves the session's list before it reports.
class Session::Exchange final : public IHttpClientSink {
 public:
  Exchange(Session& session, std::unique_ptr<IHttpClient> client, OnOutcome on_outcome)
      : session_(session), client_(std::move(client)), on_outcome_(std::move(on_outcome)) {
    client_->SetSink(this);
  }

  IHttpClient& client() { return *client_; }

  // Once it has left the session's list.
  void End(const Outcome& outcome) {
    if (const OnOutcome on_outcome = std::exchange(on_outcome_, nullptr)) on_outcome(outcome);
  }

  void OnDownloadComplete(IHttpClient*, uint32_t error_code) override {
    const std::shared_ptr<Session> session = session_.shared_from_this();
    const Outcome outcome = OutcomeOf(*client_, error_code);
    const OnOutcome on_outcome = std::exchange(on_outcome_, nullptr);
    session->exchanges_.remove_if([self = this](const Exchange& exchange) { return &exchange == self; });
    on_outcome(outcome);
  }

 private:
  Session& session_;
  const std::unique_ptr<IHttpClient> client_;
  OnOutcome on_outcome_;
};

Session::Session(NoxAccount account, NoxPacketCallBack* push_callback)
    : account_(std::move(account)), push_callback_(push_callback) {}

Session::~Session() = default;

bool Session::Start() {
  task_->SetDroppedCallHandler([weak = weak_from_this()](const std::string& cause) {
    if (const std::shared_ptr<Session> self = weak.lock()) self->OnDroppedCall(cause);
  });
  return task_->Start();
}

void Session::Post(std::function<void(Session&)> call, OnOutcome on_dropped) {
  uint64_t serial = 0;
  if (on_dropped) {
    std::lock_guard lock(posted_mutex_);
    serial = ++last_posted_;
    posted_.emplace(serial, std::move(on_dropped));
  }
  const bool queued = task_->PushTask([self = shared_from_this(), call = std::move(call), serial] {
    if (serial != 0 && !self->IsPosted(serial)) return;
    call(*self);
    if (serial != 0) self->Forget(serial);
  });
  if (!queued && serial != 0) Forget(serial);
}

bool Session::IsPosted(uint64_t serial) {
  std::lock_guard lock(posted_mutex_);
  return posted_.contains(serial);
}

void Session::Forget(uint64_t serial) {
  std::lock_guard lock(posted_mutex_);
  posted_.erase(serial);
}

// Memory may still be short: each is told even where the words, or the telling of another, cannot be had.
void Session::OnDroppedCall(const std::string& cause) {
  Outcome failed{kNoxNoResources, {}};
  try {
    failed.text = "the exchange with the service could not go on: " +
                  (cause.empty() ? std::generic_category().message(ENOMEM) : cause);
  } catch (...) {
  }
  std::list<Exchange> ended;
  ended.swap(exchanges_);
  std::map<uint64_t, OnOutcome> dropped;
  {
    std::lock_guard lock(posted_mutex_);
    dropped.swap(posted_);
  }
  const auto tell = [](const auto& call) {
    try {
      call();
    } catch (...) {
    }
  };
  for (Exchange& exchange : ended) tell([&] { exchange.End(failed); });
  for (const auto& posted : dropped) tell([&] { posted.second(failed); });
}

void Session::Close(NoxCallBack* callback) {
  if (callback && !task_->IsCurrent()) task_->PushTaskAndWait([callback] { callback->OnSuccess(); });
  task_->Stop();
  exchanges_.clear();
}

void Session::SignIn(OnOutcome on_outcome) {
  if (account_.identifier.empty()) return on_outcome({kNoxNotSignedIn, "SignIn named no identifier"});
  if (!FitsHeader(account_.token)) return on_outcome({kNoxNotSignedIn, "the token is malformed"});
  if (account_.service_url.empty()) return on_outcome({kNoxNoService, "SignIn named no service URL"});
  if (!HasWebScheme(account_.service_url))
    return on_outcome({kNoxNoService, "the service URL begins with neither http:// nor https://"});
  Json::Value request;
  request["identifier"] = account_.identifier;
  Send("v1/sign-in", WriteJson(request), kSignInTimeoutMs,
       [this, on_outcome](const Outcome& outcome) { on_outcome(OnSignedIn(outcome)); });
}

Outcome Session::OnSignedIn(const Outcome& outcome) {
  if (outcome.code != 0) return outcome;
  JsonFault fault;
  const Json::Value reply = ParseJson(outcome.text, &fault);
  if (const char* why = WhyNotJson(outcome.text, fault))
    return {kNoxBadReply, std::string("the service's reply is not JSON that the sign-in can read: ") + why};
  tiny_id_ = JsonDecimal(JsonMember(reply, "tiny_id")).value_or(0);
  if (tiny_id_ == 0) return {kNoxBadReply, "the service's reply names no id"};
  if (push_callback_ && JsonMember(reply, "pushes") == true) PollPushes();
  return {};
}

void Session::PollPushes() {
  Send("v1/pair/pushes", "", kPushPollTimeoutMs, [this](const Outcome& outcome) {
    const bool pushed = outcome.code == 0 && !outcome.text.empty();
    task_->PushTaskAt(kl::Clock::now() + (pushed ? 0ms : kPushPollPause), [this] { PollPushes(); });
    if (pushed || outcome.code != 0) outcome.Tell(push_callback_);
  });
}

void Session::Request(const std::string& path, std::string body, uint64_t timeout_ms, OnOutcome on_outcome) {
  if (tiny_id_ == 0) return on_outcome({kNoxNotSignedIn, "not signed in"});
  Send(path, std::move(body), timeout_ms, std::move(on_outcome));
}

void Session::RequestPair(const std::string& path, std::string body, uint64_t timeout_ms, NoxCallBack* callback) {
  latest_pair_reply_ = std::make_shared<PairReply>();
  Request(path, std::move(body), timeout_ms, [this, callback, reply = latest_pair_reply_](const Outcome& outcome) {
    // Queued, because the first completion may close the session.
    Post([reply, outcome](Session&) {
      reply->outcome = outcome;
      outcome.Tell(reply->callback);
    });
    outcome.Tell(callback);
  });
}

void Session::ExpectPairReply(NoxPacketCallBack* callback) {
  const std::shared_ptr<PairReply> reply = std::exchange(latest_pair_reply_, nullptr);
  if (!reply) return;
  reply->callback = callback;
  if (reply->outcome) reply->outcome->Tell(callback);
}

void Session::Send(const std::string& path, std::string body, uint64_t timeout_ms, OnOutcome on_outcome) {
  std::unique_ptr<IHttpClient> client = kl_create_httpclient(task_);
  if (!client) return on_outcome({kNoxNoService, "there is no HTTP client"});
  const bool is_packet = path.starts_with("v1/multi/") || path.starts_with("v1/pair/");
  std::vector<std::string> headers = {is_packet ? "Content-Type: application/octet-stream"
                                                : "Content-Type: application/json"};
  if (!account_.token.empty()) headers.push_back("Authorization: Bearer " + account_.token);
  if (tiny_id_ != 0) headers.push_back("Veltro-Tiny-Id: " + std::to_string(tiny_id_));

  IHttpClient& http = exchanges_.emplace_back(*this, std::move(client), std::move(on_outcome)).client();
  http.SetTimeout(static_cast<uint32_t>(std::min<uint64_t>(timeout_ms, UINT32_MAX)));
  http.Post(JoinUrl(account_.service_url, path), std::move(body), std::move(headers));
}

}  // namespace veltro::nox
