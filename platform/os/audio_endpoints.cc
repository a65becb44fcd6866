#include "os/audio_endpoints.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "keel/fault_report.h"
#include "keel/immortal.h"
#include "keel/sync.h"
#include "keel/thread.h"

namespace veltro::os {

// The changes that one watcher has yet to be told. The lock guards all but the callback.
class AudioEndpointWatcher::Queue : public std::enable_shared_from_this<Queue> {
 public:
  explicit Queue(EndpointCallback callback) : callback_(std::move(callback)) {}

  void Push(EndpointChange change, const AudioEndpoint& endpoint) {
    const std::lock_guard hold(lock_);
    changes_.emplace_back(change, endpoint);
    if (!thread_.joinable()) {
      const auto self = shared_from_this();
      thread_ = kl::Thread(
          "AudioEndpoints", [self] { self->Tell(); }, [self](const std::string& cause) { self->Fail(cause); });
    }
    changed_.notify_one();
  }

  void Close() {
    kl::Thread ending;  // joined after the lock is released
    const std::lock_guard hold(lock_);
    closed_ = true;
    ending = std::move(thread_);
    changed_.notify_one();
  }

 private:
  void Tell() {
    for (std::unique_lock hold(lock_);; hold.lock()) {
      changed_.wait(hold, [this] { return closed_ || !changes_.empty(); });
      if (closed_) return;
      const auto [change, endpoint] = std::move(changes_.front());
      changes_.pop_front();
      hold.unlock();
      kl::FaultPoint();
      callback_(change, endpoint);
    }
  }

  // As for a refused thread, the changes left wait for the next one, which makes a new thread.
  void Fail(const std::string& cause) {
    {
      kl::Thread ending;  // this thread, let go to end by itself
      const std::lock_guard hold(lock_);
      ending = std::move(thread_);
    }
    kl::ReportFault("The AudioEndpoints thread stopped: " + cause);
  }

  const EndpointCallback callback_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<EndpointChange, AudioEndpoint>> changes_;
  bool closed_ = false;
  kl::Thread thread_;
};

namespace {

kl::Guarded<std::vector<AudioEndpointWatcher::Queue*>>& Queues() {
  static kl::Immortal<kl::Guarded<std::vector<AudioEndpointWatcher::Queue*>>> queues;
  return *queues;
}

}  // namespace

AudioEndpointWatcher::AudioEndpointWatcher(EndpointCallback callback)
    : queue_(std::make_shared<Queue>(std::move(callback))) {
  Queues().With([this](auto& queues) { queues.push_back(queue_.get()); });
}

AudioEndpointWatcher::~AudioEndpointWatcher() {
  Queues().With([this](auto& queues) { std::erase(queues, queue_.get()); });
  queue_->Close();
}

void PublishEndpointChange(EndpointChange change, const AudioEndpoint& endpoint) {
  Queues().With([&](auto& queues) {
    for (AudioEndpointWatcher::Queue* queue : queues) queue->Push(change, endpoint);
  });
}

}  // namespace veltro::os
