#include "keel/http_transfer.h"

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "keel/fault_report.h"

namespace veltro::kl::internal {
namespace {

constexpr long kMaxRedirects = 5;
constexpr int kPollLimitMs = 1000;
constexpr long kResolverDescriptors = 2;  // the pair through which libcurl's resolver thread wakes its transfer

// What a code of libcurl means, before the transfer's own state refines it. Any other is kHttpBroken.
struct CurlMeaning {
  CURLcode code;
  HttpError error;
};

constexpr CurlMeaning kCurlMeanings[] = {
    {CURLE_URL_MALFORMAT, kHttpBadUrl},
    {CURLE_UNSUPPORTED_PROTOCOL, kHttpBadUrl},
    {CURLE_COULDNT_RESOLVE_PROXY, kHttpUnreachable},
    {CURLE_COULDNT_RESOLVE_HOST, kHttpUnreachable},
    {CURLE_COULDNT_CONNECT, kHttpUnreachable},
    {CURLE_PEER_FAILED_VERIFICATION, kHttpUntrusted},
    {CURLE_SSL_CONNECT_ERROR, kHttpTlsFailed},
    {CURLE_OPERATION_TIMEDOUT, kHttpTimedOut},
    {CURLE_WRITE_ERROR, kHttpBodyTooLong},
    {CURLE_PARTIAL_FILE, kHttpTruncated},
    {CURLE_WEIRD_SERVER_REPLY, kHttpNotHttp},
    {CURLE_GOT_NOTHING, kHttpNoReply},
    {CURLE_SEND_ERROR, kHttpNoReply},
    {CURLE_RECV_ERROR, kHttpNoReply},
    {CURLE_BAD_CONTENT_ENCODING, kHttpBadEncoding},  // only a transfer encoding is undone, none was asked for
};

// An errno that says the process or the system has run out of what was asked for.
bool IsExhaustion(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

// EMFILE where fewer than `wanted` descriptors are to be had below the process's limit, else 0. It opens none, so a
// look-up on another thread loses none to it: poll marks each number that is not open.
int LackOfDescriptors(long wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t numbers = std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<int>::max());
  std::array<pollfd, 256> batch{};
  for (rlim_t first = 0; first < numbers; first += batch.size()) {
    const auto count = static_cast<nfds_t>(std::min<rlim_t>(batch.size(), numbers - first));
    for (nfds_t i = 0; i < count; ++i) batch[i] = {.fd = static_cast<int>(first + i)};
    if (poll(batch.data(), count, 0) < 0) return 0;
    wanted -= std::count_if(batch.begin(), batch.begin() + count,
                            [](const pollfd& number) { return (number.revents & POLLNVAL) != 0; });
    if (wanted <= 0) return 0;
  }
  return EMFILE;
}

HttpError Classify(CURLcode code) {
  const auto* const known = std::ranges::find(kCurlMeanings, code, &CurlMeaning::code);
  return known == std::end(kCurlMeanings) ? kHttpBroken : known->error;
}

std::string_view Trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  return begin == std::string_view::npos ? "" : text.substr(begin, text.find_last_not_of(" \t\r\n") + 1 - begin);
}

bool IsNamed(std::string_view header, std::string_view name) {
  return header.size() == name.size() &&
         std::ranges::equal(header, name, {}, [](unsigned char c) { return std::tolower(c); });
}

// A length is a decimal number, or a list of equal ones; a second length must equal the first. libcurl itself reads to
// the close after one that overflows, takes "5x" for 5, and keeps the last of two that disagree.
HttpError CheckLength(std::string_view value, std::optional<curl_off_t>& length) {
  for (size_t begin = 0; begin <= value.size();) {
    const size_t end = std::min(value.find(',', begin), value.size());
    const std::string_view item = Trimmed(value.substr(begin, end - begin));
    begin = end + 1;
    if (item.empty() || !std::ranges::all_of(item, [](unsigned char c) { return std::isdigit(c); }))
      return kHttpLengthNotNumber;
    curl_off_t number = 0;
    if (std::from_chars(item.data(), item.data() + item.size(), number).ec != std::errc()) return kHttpLengthOverflows;
    if (length && *length != number) return kHttpLengthsDisagree;
    length = number;
  }
  return kHttpOk;
}

// The user's proxy settings hold, except that a proxy's loopback is not ours.
std::string HostsWithoutProxy() {
  const char* excepted = std::getenv("no_proxy");
  if (!excepted) excepted = std::getenv("NO_PROXY");
  const std::string hosts = excepted ? excepted : "";
  return hosts == "*" ? hosts : "localhost,127.0.0.0/8,::1," + hosts;
}

}  // namespace

bool HttpTransfer::Prepare() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

HttpTransfer::HttpTransfer(Request request, OnEvent on_event, OnResult on_result)
    : request_(std::move(request)),
      on_event_(std::move(on_event)),
      on_result_(std::move(on_result)),
      thread_(
          "KLHttp", [this] { on_result_(Run()); }, [this](const std::string& cause) { OnThreadFailed(cause); }) {}

HttpTransfer::~HttpTransfer() {
  abandoned_ = true;
  curl_multi_wakeup(multi_.get());
  thread_.Join();
}

HttpTransfer::Result HttpTransfer::Run() {
  kl::FaultPoint();
  if (request_.url.empty()) return {.error = kHttpBadUrl};
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(curl_slist_append(nullptr, "Expect:"),
                                                             curl_slist_free_all);
  const std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
  if (IsExhaustion(multi_error_)) return {.error = kHttpNoResources, .system_error = multi_error_};
  if (!multi_ || !easy || !headers) return {};
  for (const std::string& header : request_.headers) {
    if (!curl_slist_append(headers.get(), header.c_str())) return {};
  }
  SetOptions(easy.get(), headers.get());
  easy_ = easy.get();

  on_event_(Event::kConnecting);
  const CURLcode code = Perform(easy.get());
  long reported = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reported);
  const auto status = static_cast<uint32_t>(reported);
  const HttpError fault = framing_error_ != kHttpOk ? framing_error_
                          : code != CURLE_OK        ? Explain(code, status)
                                                    : kHttpOk;
  if (Refuses(status)) return {.error = kHttpBadStatus, .status = status, .reply_fault = fault};
  if (fault == kHttpNoResources && !socket_error_ && !resolver_error_)
    resolver_error_ = LackOfDescriptors(kResolverDescriptors);
  if (fault == kHttpNoResources)
    return {.error = fault, .system_error = socket_error_ ? socket_error_ : resolver_error_ ? resolver_error_ : EAGAIN};
  if (fault != kHttpOk) return {fault, status};
  if (status / 100 != 2) return {kHttpBadStatus, status};
  return {requests_made_ > 1 ? kHttpOkRedirected : kHttpOk, status, std::move(body_)};
}

// The thread is told as any other that stops, and whoever waits for the transfer hears at once rather than at its pace
// check. A result that was on its way already is the one its client takes.
void HttpTransfer::OnThreadFailed(const std::string& cause) {
  ReportFault("The KLHttp thread stopped: " + cause);
  if (cause == ThreadErrorText(ENOMEM)) return on_result_({.error = kHttpNoResources, .system_error = ENOMEM});
  on_result_({});
}

// A status line that says no is the server's answer, whatever the rest of its reply then does. A redirect that a GET
// follows says no only once it has come whole without a place to go, and an interim status says nothing.
bool HttpTransfer::Refuses(uint32_t status) const {
  const bool followed = !request_.post_body && status / 100 == 3;
  return status >= 200 && status / 100 != 2 && !followed;
}

// libcurl refuses a length that is no number by itself, takes a reply without a status line for a protocol that it
// lacks, and gives one code each to a status line and a header line that it cannot read, to a connection that failed
// before the reply and one that failed inside it, to a failed connection, a chunk that it cannot read and headers too
// many to take, to a header line too long to hold and a lack of memory, and to a name unknown and a resolver that
// could not start.
HttpError HttpTransfer::Explain(CURLcode code, uint32_t status) const {
  const std::string_view text(error_text_);
  if (code == CURLE_WEIRD_SERVER_REPLY) {
    if (text.find("Content-Length") != std::string_view::npos) return kHttpLengthNotNumber;
    if (status != 0) return kHttpBadHeader;
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL && requests_made_ > 0 && status == 0) return kHttpNotHttp;
  if (code == CURLE_RECV_ERROR && text.find("chunk") != std::string_view::npos) return kHttpBadChunk;
  if (code == CURLE_RECV_ERROR && text.find("response headers") != std::string_view::npos) return kHttpHeadersTooLong;
  if (code == CURLE_OUT_OF_MEMORY && requests_made_ > 0 && !headers_whole_) return kHttpHeaderTooLong;
  if ((code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR) && status != 0) return kHttpTruncated;
  if (code == CURLE_COULDNT_CONNECT && IsExhaustion(socket_error_)) return kHttpNoResources;
  if (code == CURLE_COULDNT_RESOLVE_HOST && text.find("thread failed to start") != std::string_view::npos)
    return kHttpNoResources;
  return Classify(code);
}

void HttpTransfer::SetOptions(CURL* easy, curl_slist* headers) {
  curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "https");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, HostsWithoutProxy().c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);  // else abandoning a transfer waits for its name look-up
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &OnResolverStart);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, this);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  if (request_.post_body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.post_body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.post_body->data());
  } else {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request_.url.starts_with("http:") ? "http,https" : "https");
  }
}

CURLcode HttpTransfer::Perform(CURL* easy) {
  if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  int running = 0;
  while (!abandoned_ && curl_multi_perform(multi_.get(), &running) == CURLM_OK && running > 0) {
    if (curl_multi_poll(multi_.get(), nullptr, 0, kPollLimitMs, nullptr) != CURLM_OK) break;
  }
  int more = 0;
  const CURLMsg* done = curl_multi_info_read(multi_.get(), &more);
  const CURLcode code = done ? done->data.result : CURLE_ABORTED_BY_CALLBACK;
  curl_multi_remove_handle(multi_.get(), easy);
  return code;
}

// libcurl's resolver needs a pair of descriptors and a thread, and keeps the errno of neither. Whether descriptors are
// to be had is noted as it starts, and again if it could not: a resolver that could not start while they were lacked
// its thread.
int HttpTransfer::OnResolverStart(void*, void*, void* self) {
  static_cast<HttpTransfer*>(self)->resolver_error_ = LackOfDescriptors(kResolverDescriptors);
  return 0;
}

// As libcurl's own, but close-on-exec, as every descriptor of the library is, and keeping the errno of a socket that
// cannot be had, which libcurl forgets.
curl_socket_t HttpTransfer::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket == CURL_SOCKET_BAD) static_cast<HttpTransfer*>(self)->socket_error_ = errno;
  return socket;
}

int HttpTransfer::OnConnected(void* self, char*, char*, int, int) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  transfer.on_event_(++transfer.requests_made_ == 1 ? Event::kConnected : Event::kRedirected);
  return CURL_PREREQFUNC_OK;
}

size_t HttpTransfer::OnHeader(char* data, size_t, size_t length, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {  // each reply has its own, also an interim one or a redirect
    transfer.length_.reset();
    transfer.headers_whole_ = false;
    long status = 0;
    curl_easy_getinfo(transfer.easy_, CURLINFO_RESPONSE_CODE, &status);
    transfer.refusal_ = transfer.Refuses(static_cast<uint32_t>(status)) ? static_cast<uint32_t>(status) : 0;
    if (transfer.refusal_ != 0) transfer.on_event_(Event::kRefused);
    return length;
  }
  if (line == "\r\n" || line == "\n") transfer.headers_whole_ = true;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || !IsNamed(line.substr(0, colon), "content-length")) return length;
  transfer.framing_error_ = CheckLength(line.substr(colon + 1), transfer.length_);
  return transfer.framing_error_ == kHttpOk ? length : 0;  // 0 ends the transfer
}

size_t HttpTransfer::OnData(char* data, size_t, size_t length, void* self) {
  auto& transfer = *static_cast<HttpTransfer*>(self);
  if (length > kMaxHttpBody - transfer.body_.size()) return CURL_WRITEFUNC_ERROR;
  if (transfer.body_.empty()) transfer.on_event_(Event::kDownloadStart);
  transfer.bytes_received_ = transfer.body_.append(data, length).size();
  transfer.on_event_(Event::kProgress);
  return length;
}

}  // namespace veltro::kl::internal
