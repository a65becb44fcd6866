#pragma once

#include <functional>
#include <memory>
#include <string>

namespace veltro::os {

enum class DataFlow { kRender = 0, kCapture = 1 };

// A microphone or a speaker, under the id by which the media engine lists it.
struct AudioEndpoint {
  DataFlow flow = DataFlow::kRender;
  std::string id;
  std::string name;

  bool operator==(const AudioEndpoint&) const = default;
};

enum class EndpointChange { kActive, kInactive, kDefault };

using EndpointCallback = std::function<void(EndpointChange change, const AudioEndpoint& endpoint)>;

// While it exists, tells its callback of every change, in order, on a thread of its own. That thread begins with the
// first change; where the system refuses it, or it fails, the changes wait for the next change to try again. The
// destructor waits for a running call, unless it is called from that call.
class AudioEndpointWatcher {
 public:
  explicit AudioEndpointWatcher(EndpointCallback callback);
  ~AudioEndpointWatcher();
  AudioEndpointWatcher(const AudioEndpointWatcher&) = delete;
  AudioEndpointWatcher& operator=(const AudioEndpointWatcher&) = delete;

  class Queue;

 private:
  std::shared_ptr<Queue> queue_;
};

// For the media engine's device table, which is the source of all changes. Any thread; never waits for a callback.
void PublishEndpointChange(EndpointChange change, const AudioEndpoint& endpoint);

}  // namespace veltro::os
