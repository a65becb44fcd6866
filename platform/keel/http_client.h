#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

class CKLTaskBase;
class IHttpClient;

// How a transfer ended. The first two mean that the whole body arrived with a 2xx status.
enum HttpError : uint32_t {
  kHttpOk = 0,
  kHttpOkRedirected = 1,  // from another address than the one asked for
  kHttpBadUrl = 2,        // also an empty one, and any scheme but http and https
  kHttpUnreachable = 3,
  kHttpUntrusted = 4,  // the server's certificate does not check out
  kHttpTimedOut = 5,
  kHttpBadStatus = 6,  // a status outside 2xx: the reply's headers say no, whatever became of the rest of it
  kHttpBodyTooLong = 7,
  kHttpBroken = 8,  // any other fault
  kHttpLengthNotNumber = 9,
  kHttpLengthOverflows = 10,
  kHttpLengthsDisagree = 11,  // two lengths, in one header or in two
  kHttpTruncated = 12,        // the connection closed or was reset after the headers, before the body was whole
  kHttpNotHttp = 13,          // the server answered, but not in HTTP
  kHttpTlsFailed = 14,        // no TLS session came about, as with a plain HTTP server at an https:// URL
  kHttpNoReply = 15,          // the connection closed or was reset before a status line came
  kHttpBadHeader = 16,        // a header line that is no "Name: value"
  kHttpBadChunk = 17,         // a chunk of a chunked body whose length cannot be read
  kHttpHeadersTooLong = 18,   // more header lines than libcurl takes in all
  kHttpHeaderTooLong = 19,    // one header line longer than libcurl takes
  kHttpBadEncoding = 20,      // a transfer encoding that is unknown, or a body that does not decode from it
  kHttpNoResources = 21,      // a descriptor, a socket or a thread that the transfer needs could not be had
};
inline constexpr HttpError kHttpLastError = kHttpNoResources;

constexpr bool HttpSucceeded(uint32_t error) { return error <= kHttpOkRedirected; }

inline constexpr size_t kMaxHttpBody = 1 << 20;

// Every event comes on the client's task, and the client may be destroyed inside any of them.
class IHttpClientSink {
 public:
  virtual ~IHttpClientSink() = default;
  virtual void OnConnecting(IHttpClient*) {}
  virtual void OnConnected(IHttpClient*) {}
  virtual void OnDownloadStart(IHttpClient*) {}
  virtual void OnProgress(IHttpClient*, size_t /*bytes_received*/) {}
  virtual void OnRedirected(IHttpClient*) {}
  // Exactly once for each transfer, never from inside the call that started it.
  virtual void OnDownloadComplete(IHttpClient* client, uint32_t error_code) = 0;
};

// One HTTP(S) transfer at a time; starting another or destroying the client abandons it without an event.
// Use the client on its task, or on any one thread once that task has stopped.
class IHttpClient {
 public:
  virtual ~IHttpClient() = default;

  virtual void SetSink(IHttpClientSink* sink) = 0;

  // The patience with a slow server: a transfer times out when `periods` periods of `period_ms` bring fewer than
  // `min_bytes` each on average. Until this is called it is (1000, 1000, 5). Whatever the patience, once a status has
  // said no, the rest of that reply is waited for 5 s at most.
  virtual void Configure(uint32_t min_bytes, uint32_t period_ms, uint32_t periods) = 0;
  // A limit for the whole transfer instead: no pace is fast enough to extend it.
  void SetTimeout(uint32_t ms) { Configure(UINT32_MAX, ms, 1); }

  // Follows redirects.
  virtual void Get(const std::string& url) = 0;
  // Follows none, so the headers ("Name: value") reach no other server.
  virtual void Post(const std::string& url, std::string body, std::vector<std::string> headers) = 0;

  // Of the completed transfer: the body is empty unless it succeeded, the status 0 when none came.
  virtual std::string_view GetBody() const = 0;
  virtual uint32_t GetStatusCode() const = 0;
  // Of a transfer that ended with kHttpBadStatus: what went wrong with the rest of the reply after the status said no,
  // such as kHttpTruncated; kHttpOk when the reply came whole.
  virtual uint32_t GetReplyFault() const { return kHttpOk; }
  // Of a transfer that ended with kHttpNoResources: the errno of what could not be had.
  virtual int GetSystemError() const { return 0; }
};

// Null when there is no task or libcurl cannot start.
std::unique_ptr<IHttpClient> kl_create_httpclient(CKLTaskBase* task);

}  // namespace veltro
