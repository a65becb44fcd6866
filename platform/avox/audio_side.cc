#include "avox/audio_side.h"

#include <atomic>
#include <new>
#include <utility>

#include "avox/device_table.h"
#include "keel/thread.h"

namespace veltro::avox {
namespace {

std::atomic<int> g_starts_refused = 0;

bool IsStartRefused() {
  for (int refused = g_starts_refused.load(); refused > 0;) {
    if (g_starts_refused.compare_exchange_weak(refused, refused - 1)) return true;
  }
  return false;
}

}  // namespace

// An open device and its thread.
class AudioSide::Run {
 public:
  Run(const AudioSide& side, const std::string& id, std::shared_ptr<AudioStream> stream) : stream_(std::move(stream)) {
    const bool capture = side.direction_ == AudioDirection::kCapture;
    // A pump that throws has lost its device as one whose stream fails has, and is told as that. The event is sent
    // even where the line cannot be had for want of memory, since nothing after the flag would send it.
    const auto lose = [over = over_, outlet = side.outlet_, id, capture](const std::string& why) {
      if (over->exchange(true)) return;
      try {
        outlet.Log("Audio device lost: " + id + (why.empty() ? "" : ": " + why));
      } catch (const std::bad_alloc&) {
      }
      outlet.Event(kAvoxEventDeviceLost, capture ? kAvoxLostCapture : kAvoxLostPlayback, id.c_str());
    };
    thread_ = kl::Thread(
        capture ? "AvoxCapture" : "AvoxPlayback",
        [stream = stream_, pump = side.pump_, lose] {
          kl::FaultPoint();
          pump(*stream);
          lose(stream->failure());
        },
        lose);
  }

  ~Run() {
    *over_ = true;
    stream_->Interrupt();
  }

  bool IsOver() const { return *over_; }
  // 0, else the errno of the refused thread: then the stream is not worked, and the run is to be let go.
  int refusal() const { return thread_.error(); }

 private:
  const std::shared_ptr<AudioStream> stream_;
  const std::shared_ptr<std::atomic<bool>> over_ = std::make_shared<std::atomic<bool>>(false);
  kl::Thread thread_;
};

AudioSide::AudioSide(AudioDirection direction, Outlet outlet, Pump pump)
    : direction_(direction), outlet_(std::move(outlet)), pump_(std::move(pump)) {}

AudioSide::~AudioSide() = default;

// An index is turned into an id at once: the list may have changed by the next start. An index beyond the list selects
// a device that is never found, so that the start fails rather than opens some other one.
bool AudioSide::Select(int32_t index) {
  const auto list = AudioDeviceTable::Instance().List(direction_).list;
  const bool listed = index >= 0 && index < std::ssize(list);
  const std::lock_guard hold(lock_);
  index_ = index;
  id_ = listed ? list[static_cast<size_t>(index)].id : "";
  return listed || index == kAudioDeviceNone || (index == kAudioDeviceDefault && !list.empty());
}

bool AudioSide::Select(const std::string& id) {
  const bool listed = FindDevice(AudioDeviceTable::Instance().List(direction_), id) != nullptr;
  const std::lock_guard hold(lock_);
  index_ = kAudioDeviceNone;
  id_ = id;
  return listed;
}

bool AudioSide::HasSelection() const {
  const std::lock_guard hold(lock_);
  return index_ != kAudioDeviceNone || !id_.empty();
}

bool AudioSide::Start() {
  const std::optional<std::string> id = SelectedDevice();
  if (id && IsRunningOn(*id)) return true;
  std::string failure;
  std::unique_ptr<AudioStream> stream;
  if (id && IsStartRefused()) {
    failure = "refused for a test";
  } else if (id) {
    stream = AudioDeviceTable::Instance().Open(direction_, *id, failure);
  }
  if (!stream) {
    outlet_.Log(!id               ? "No such audio device"
                : failure.empty() ? "Audio device cannot be opened: " + *id
                                  : "Audio device cannot be opened: " + *id + ": " + failure);
    return false;
  }
  Stop();

  auto run = std::make_unique<Run>(*this, *id, std::move(stream));
  if (const int refusal = run->refusal()) {
    run.reset();  // closes the device before the line tells of it
    outlet_.Log("Audio device cannot be started: " + *id + ": " + kl::ThreadErrorText(refusal));
    return false;
  }
  std::unique_ptr<Run> displaced;  // by a start on another thread; it ends after the lock is released
  const std::lock_guard hold(lock_);
  in_use_ = *id;
  displaced = std::exchange(run_, std::move(run));
  return true;
}

void AudioSide::Stop() {
  std::unique_ptr<Run> stopped;  // ends after the lock is released
  const std::lock_guard hold(lock_);
  stopped = std::move(run_);
}

bool AudioSide::IsStarted() const {
  const std::lock_guard hold(lock_);
  return run_ != nullptr;
}

std::string AudioSide::DeviceInUse() const {
  const std::lock_guard hold(lock_);
  return in_use_;
}

std::optional<std::string> AudioSide::SelectedDevice() const {
  const AudioBackend::Devices devices = AudioDeviceTable::Instance().List(direction_);
  const std::lock_guard hold(lock_);
  const bool by_default = id_.empty() && (index_ == kAudioDeviceDefault || index_ == kAudioDeviceNone);
  const AudioDeviceInfo* device = FindDevice(devices, by_default ? devices.default_id : id_);
  return device ? std::optional(device->id) : std::nullopt;
}

bool AudioSide::IsRunningOn(const std::string& id) const {
  const std::lock_guard hold(lock_);
  return run_ && !run_->IsOver() && in_use_ == id;
}

void RefuseAudioStarts(int count) { g_starts_refused = count; }

}  // namespace veltro::avox
