#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keel/http_client.h"
#include "keel/thread.h"

namespace veltro::kl::internal {

// One request, carried out by libcurl on a thread of its own. It has no time limit; destroying it ends it at once.
class HttpTransfer {
 public:
  struct Request {
    std::string url;
    std::optional<std::string> post_body;
    std::vector<std::string> headers;
  };
  struct Result {
    HttpError error = kHttpBroken;
    uint32_t status = 0;
    std::string body;
    HttpError reply_fault = kHttpOk;  // of a refusal: what became of the rest of its reply
    int system_error = 0;             // of kHttpNoResources: the errno
  };
  // kRefused comes once the status line of the reply under way has said no.
  enum class Event { kConnecting, kConnected, kRedirected, kDownloadStart, kProgress, kRefused };

  // Both are called on the transfer's thread, the second once and last; neither is called where the transfer's thread
  // was refused, which thread_error() then tells. Where that thread fails, the result says so: kHttpNoResources with
  // ENOMEM for want of memory, else kHttpBroken.
  using OnEvent = std::function<void(Event)>;
  using OnResult = std::function<void(Result)>;

  // False when libcurl cannot start.
  static bool Prepare();

  HttpTransfer(Request request, OnEvent on_event, OnResult on_result);
  ~HttpTransfer();

  size_t bytes_received() const { return bytes_received_; }
  // 0, or the errno with which the system refused the transfer's thread.
  int thread_error() const { return thread_.error(); }
  // The status of the reply under way once its status line has said no, else 0.
  uint32_t refusal() const { return refusal_; }

 private:
  static int OnResolverStart(void*, void*, void* self);
  static curl_socket_t OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address);
  static int OnConnected(void* self, char*, char*, int, int);
  static size_t OnHeader(char* data, size_t, size_t length, void* self);
  static size_t OnData(char* data, size_t, size_t length, void* self);

  Result Run();
  void OnThreadFailed(const std::string& cause);
  HttpError Explain(CURLcode code, uint32_t status) const;
  bool Refuses(uint32_t status) const;
  void SetOptions(CURL* easy, curl_slist* headers);
  CURLcode Perform(CURL* easy);

  const Request request_;
  const OnEvent on_event_;
  const OnResult on_result_;
  const std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi_{curl_multi_init(), curl_multi_cleanup};
  const int multi_error_ = multi_ ? 0 : errno;  // as of memory; without a wake-up pair it still works, waking late
  int socket_error_ = 0;                        // of the latest socket that could not be opened
  int resolver_error_ = 0;                      // of descriptors, as the latest name look-up began or failed
  std::atomic<bool> abandoned_ = false;
  std::atomic<size_t> bytes_received_ = 0;
  std::atomic<uint32_t> refusal_ = 0;
  CURL* easy_ = nullptr;
  int requests_made_ = 0;
  std::optional<curl_off_t> length_;  // of the reply whose headers are coming
  bool headers_whole_ = false;        // of the latest reply
  HttpError framing_error_ = kHttpOk;
  char error_text_[CURL_ERROR_SIZE] = {};
  std::string body_;
  Thread thread_;
};

}  // namespace veltro::kl::internal
