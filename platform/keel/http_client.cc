#include "keel/http_client.h"

#include <cerrno>
#include <new>
#include <system_error>

#include "keel/http_transfer.h"
#include "keel/task.h"
#include "keel/timer.h"

namespace veltro {
namespace {

using kl::internal::HttpTransfer;

// Brings a transfer's events to the task and watches its pace there, on the library's clock.
class HttpClient final : public IHttpClient {
 public:
  explicit HttpClient(CKLTaskBase* task)
      : task_(task), timer_(task, [this](uint32_t id) { id == kPaceTimer ? CheckPace() : EndRefusal(); }) {}

  void SetSink(IHttpClientSink* sink) override { sink_ = sink; }

  void Configure(uint32_t min_bytes, uint32_t period_ms, uint32_t periods) override {
    window_ = kl::Milliseconds(period_ms) * periods;
    bytes_per_window_ = uint64_t{min_bytes} * periods;
  }

  void Get(const std::string& url) override { Start({url}); }
  void Post(const std::string& url, std::string body, std::vector<std::string> headers) override {
    Start({url, std::move(body), std::move(headers)});
  }

  std::string_view GetBody() const override { return result_.body; }
  uint32_t GetStatusCode() const override { return result_.status; }
  uint32_t GetReplyFault() const override { return result_.reply_fault; }
  int GetSystemError() const override { return result_.system_error; }

 private:
  static constexpr uint32_t kPaceTimer = 0;
  static constexpr uint32_t kRefusalTimer = 1;
  // Once the status has said no, the rest of the reply adds nothing worth a longer wait, whatever the transfer's own
  // patience and the pace of that rest, so that a refusal is told as one, and soon.
  static constexpr kl::Milliseconds kRefusalPatience = 5s;

  void Start(HttpTransfer::Request request) {
    result_ = {};
    bytes_at_last_check_ = 0;
    ticket_ = std::make_shared<char>();
    timer_.KillTimer(kRefusalTimer);
    transfer_.reset();
    timer_.SetTimer(window_, kPaceTimer, CKLTimer::kPeriodic);
    // Without memory to make the transfer, or to post its refusal, there is none, and the pace check that is set
    // completes it as one that has no resources.
    try {
      transfer_ = std::make_unique<HttpTransfer>(std::move(request), OnTask(&HttpClient::Report),
                                                 OnTask(&HttpClient::Complete));
      if (const int refusal = transfer_->thread_error()) {
        OnTask (&HttpClient::Complete)({.error = kHttpNoResources, .system_error = refusal});
      }
    } catch (const std::bad_alloc&) {
      transfer_.reset();
    }
  }

  // A function for the transfer's thread: it calls `method` on the task, if this transfer is still the current one.
  template <class Value>
  std::function<void(Value)> OnTask(void (HttpClient::*method)(Value)) {
    return [this, method, task = task_, ticket = std::weak_ptr(ticket_)](Value value) {
      task->PushTask([this, method, ticket, value = std::move(value)]() mutable {
        if (!ticket.expired()) (this->*method)(std::move(value));
      });
    };
  }

  // A reply whose status has said no is a refusal, also when the rest of it stalls.
  void CheckPace() {
    if (!transfer_) return Complete({.error = kHttpNoResources, .system_error = ENOMEM});
    const size_t bytes = transfer_->bytes_received();
    if (bytes - std::exchange(bytes_at_last_check_, bytes) >= bytes_per_window_) return;
    if (const uint32_t status = transfer_->refusal())
      return Complete({.error = kHttpBadStatus, .status = status, .reply_fault = kHttpTimedOut});
    Complete({.error = kHttpTimedOut});
  }

  void EndRefusal() {
    Complete({.error = kHttpBadStatus, .status = transfer_->refusal(), .reply_fault = kHttpTimedOut});
  }

  void Report(HttpTransfer::Event event) {
    if (event == HttpTransfer::Event::kRefused) {
      timer_.SetTimer(kRefusalPatience, kRefusalTimer, CKLTimer::kOnce);
      return;
    }
    if (!sink_) return;
    switch (event) {
      using enum HttpTransfer::Event;
      case kConnecting:
        return sink_->OnConnecting(this);
      case kConnected:
        return sink_->OnConnected(this);
      case kRedirected:
        return sink_->OnRedirected(this);
      case kDownloadStart:
        return sink_->OnDownloadStart(this);
      case kProgress:
        return sink_->OnProgress(this, transfer_->bytes_received());
      case kRefused:
        return;
    }
  }

  void Complete(HttpTransfer::Result result) {
    timer_.KillTimer(CKLTimer::kAllTimers);
    ticket_.reset();
    transfer_.reset();
    result_ = std::move(result);
    if (sink_) sink_->OnDownloadComplete(this, result_.error);
  }

  const CScopePtr<CKLTaskBase> task_;
  IHttpClientSink* sink_ = nullptr;
  kl::Milliseconds window_ = 5s;
  uint64_t bytes_per_window_ = 5000;
  size_t bytes_at_last_check_ = 0;
  HttpTransfer::Result result_;
  std::shared_ptr<char> ticket_;  // lives as long as the current transfer is wanted
  std::unique_ptr<HttpTransfer> transfer_;
  CKLTimer timer_;
};

}  // namespace

std::unique_ptr<IHttpClient> kl_create_httpclient(CKLTaskBase* task) {
  if (!task || !HttpTransfer::Prepare()) return nullptr;
  return std::make_unique<HttpClient>(task);
}

}  // namespace veltro
