/*
 * Supplies an HTTP client that sends nothing: a Get or Post puts the client at the front of a
 * shared list, where PeekRequest reads it and CompleteRequest ends it. Completing takes the client
 * off the list, stores the body and tells the sink from a task. The list does not own its clients,
 * so each withdraws itself when destroyed.
 */
#include "tests/fuzz/application/held_requests.h"

#include <vector>

#include "keel/sync.h"
#include "keel/task.h"

namespace veltro {
namespace {

class HeldClient;
kl::Guarded<std::vector<HeldClient*>> g_waiting;  // the latest first

class HeldClient final : public IHttpClient {
 public:
  explicit HeldClient(CKLTaskBase* task) : task_(task) {}
  ~HeldClient() override { Withdraw(); }

  void SetSink(IHttpClientSink* sink) override { sink_ = sink; }
  void Configure(uint32_t, uint32_t, uint32_t) override {}
  void Get(const std::string& url) override { Post(url, {}, {}); }
  void Post(const std::string& url, std::string body, std::vector<std::string>) override {
    request_ = {url, std::move(body)};
    g_waiting.With([this](auto& waiting) { waiting.insert(waiting.begin(), this); });
  }
  std::string_view GetBody() const override { return reply_; }
  uint32_t GetStatusCode() const override { return 0; }

  const fuzz::HeldRequest& request() const { return request_; }

  void Complete(HttpError error, ByteSpan body) {
    // Withdrawn first, so that the next index counts only requests that still wait and this one is
    // not answered twice.
    Withdraw();
    reply_ = AsText(body);
    task_->PushTask([this, error] { sink_->OnDownloadComplete(this, error); });
  }

 private:
  void Withdraw() {
    g_waiting.With([this](auto& waiting) { std::erase(waiting, this); });
  }

  CKLTaskBase* const task_;
  IHttpClientSink* sink_ = nullptr;
  fuzz::HeldRequest request_;
  std::string reply_;
};

HeldClient* Find(size_t index) {
  // Emptiness is tested first, as a modulus of 0 is undefined. With 3 waiting, index 4 gives
  // waiting[1], the second latest.
  return g_waiting.With([index](auto& waiting) { return waiting.empty() ? nullptr : waiting[index % waiting.size()]; });
}

}  // namespace

std::unique_ptr<IHttpClient> kl_create_httpclient(CKLTaskBase* task) { return std::make_unique<HeldClient>(task); }

std::optional<fuzz::HeldRequest> fuzz::PeekRequest(size_t index) {
  const HeldClient* client = Find(index);
  return client ? std::optional(client->request()) : std::nullopt;
}

void fuzz::CompleteRequest(size_t index, HttpError error, ByteSpan body) {
  if (HeldClient* client = Find(index)) client->Complete(error, body);
}

}  // namespace veltro
