/*
 * Puts the PulseAudio server's sources and sinks in the device table, and opens capture and
 * playback streams on them. The first SoundServerUse to find a server registers one shared
 * Backend, and the last to go removes it. Each survey from the connection is stored before the
 * table is refreshed, and List and Find answer from that stored copy. A Stream does its blocking
 * work under the connection's lock, and gives up when it is interrupted or its PulseAudio stream
 * leaves the ready state.
 */
#include "avox/pulse_devices.h"

#include <algorithm>
#include <utility>

#include "avox/device_table.h"
#include "keel/immortal.h"
#include "keel/sync.h"
#include "os/pulse_connection.h"

namespace veltro::avox {
namespace {

using os::PulseConnection;
using os::PulseSurvey;

// Play is given a channel count but no rate, so the rate that a playback stream reports must be
// the connection's own.
static_assert(kPlaybackFormat.rate == PulseConnection::kRate);

const std::vector<PulseSurvey::Device>& DevicesOf(const PulseSurvey& survey, AudioDirection direction) {
  return direction == AudioDirection::kCapture ? survey.sources : survey.sinks;
}

// The prefix keeps a source and a sink of the same name apart, and an empty name gives the bare
// prefix, which IsMonitor uses.
std::string IdOf(AudioDirection direction, const std::string& name) {
  return (direction == AudioDirection::kCapture ? "pulse-source:" : "pulse-sink:") + name;
}

// Any thread. The connection's lock comes before the device table's, and the survey's after it.
class Backend final : public AudioBackend, public std::enable_shared_from_this<Backend> {
 public:
  PulseConnection& connection() { return connection_; }

  Devices List(AudioDirection direction) override {
    // One copy serves both the default and the list, so they agree even if a new survey lands
    // meanwhile.
    const PulseSurvey survey = survey_.Get();
    const bool capture = direction == AudioDirection::kCapture;
    Devices devices{.default_id = IdOf(direction, capture ? survey.default_source : survey.default_sink)};
    for (const PulseSurvey::Device& device : DevicesOf(survey, direction)) {
      devices.list.push_back(
          {.name = device.description.empty() ? device.name : device.description, .id = IdOf(direction, device.name)});
    }
    return devices;
  }

  std::unique_ptr<AudioStream> Open(AudioDirection direction, const std::string& id, std::string& failure) override;

  std::optional<PulseSurvey::Device> Find(AudioDirection direction, const std::string& id) {
    const PulseSurvey survey = survey_.Get();
    for (const PulseSurvey::Device& device : DevicesOf(survey, direction)) {
      if (IdOf(direction, device.name) == id) return device;
    }
    return std::nullopt;
  }

 private:
  void OnSurvey(const PulseSurvey& survey) {
    // Stored first, so that whoever lists the devices because of the refresh sees the new survey.
    survey_.Set(survey);
    AudioDeviceTable::Instance().Refresh();
  }

  // Declared before the connection and so destroyed after it: the connection's callback writes
  // here.
  kl::Guarded<PulseSurvey> survey_;
  PulseConnection connection_{PulseConnection::Scope::kDevices, std::bind_front(&Backend::OnSurvey, this)};
};

// While the server stalls, a transfer waits: the sound goes on when the server does. The connection's lock guards
// everything.
class Stream final : public AudioStream {
 public:
  Stream(std::shared_ptr<Backend> backend, AudioDirection direction, PulseSurvey::Device device)
      : backend_(std::move(backend)), direction_(direction), device_(std::move(device)) {}

  // The stream is let go under the lock, and the reference to the backend only after the lock is
  // released, since that may be the last one and take the connection along.
  ~Stream() override {
    const auto hold = connection().Lock();
    stream_ = nullptr;
  }

  bool Connect() {
    auto hold = connection().Lock();
    stream_ = IsCapture() ? connection().Record(device_.name, format().channels)
                          : connection().Play(device_.name, format().channels);
    if (!stream_) return false;
    // Creation ends in readiness or in failure, so IsOpen still has to tell which.
    connection().WaitPatiently(hold, [this] { return pa_stream_get_state(stream_.get()) != PA_STREAM_CREATING; });
    return IsOpen();
  }

  AudioFormat format() const override {
    // Capture is mono or stereo whatever the device has: six channels are recorded as two, and a
    // count of zero as one.
    return IsCapture() ? AudioFormat{PulseConnection::kRate, std::clamp(device_.channels, 1u, 2u)} : kPlaybackFormat;
  }

  // Fills the chunk when capturing and sends it when playing. False means that the stream is
  // finished, not that the caller should try again.
  bool Transfer(std::span<int16_t> chunk) override {
    auto hold = connection().Lock();
    if (IsCapture() ? Read(hold, chunk) : Write(hold, chunk)) return true;
    // A stream hears of its device's end before the list does, and whoever is told will choose anew from that list.
    connection().WaitPatiently(hold, [this] { return interrupted_ || !IsListed(); });
    return false;
  }

  // The flag is never cleared, so this ends the stream for good: a waiting transfer wakes and
  // fails, and so do later ones.
  void Interrupt() override {
    const auto hold = connection().Lock();
    interrupted_ = true;
    connection().Wake();
  }

 private:
  PulseConnection& connection() const { return backend_->connection(); }
  bool IsCapture() const { return direction_ == AudioDirection::kCapture; }
  // Needs a stream. Connect returns before calling this when it got none, and Open then discards
  // the object.
  bool IsOpen() const { return !interrupted_ && pa_stream_get_state(stream_.get()) == PA_STREAM_READY; }

  // A device that has been plugged in again has a new index.
  bool IsListed() const {
    const auto listed = backend_->Find(direction_, IdOf(direction_, device_.name));
    return listed && listed->index == device_.index;
  }

  // The server's pieces need not match the chunk, so the surplus stays in recorded_. With 960
  // samples wanted and 700 held, a piece of 500 makes 1200: 960 go out and 240 wait for the next
  // call.
  bool Read(PulseConnection::Hold& hold, std::span<int16_t> chunk) {
    while (IsOpen() && recorded_.size() < chunk.size()) {
      // A closed stream must end the wait too, as nothing more would become readable.
      connection().Wait(hold, [this] { return !IsOpen() || pa_stream_readable_size(stream_.get()) > 0; });
      os::ReadPulseStream(stream_.get(), recorded_);
    }
    // The loop also ends when the stream closes, and then there may be too little to copy.
    if (!IsOpen()) return false;
    std::copy_n(recorded_.begin(), chunk.size(), chunk.begin());
    recorded_.erase(recorded_.begin(), recorded_.begin() + std::ssize(chunk));
    return true;
  }

  // The server takes a little more than it asks for, and then asks for less.
  bool Write(PulseConnection::Hold& hold, std::span<const int16_t> chunk) {
    connection().Wait(hold, [this] { return !IsOpen() || pa_stream_writable_size(stream_.get()) > 0; });
    // With no free callback the library copies the samples, so the chunk need only last for this
    // call.
    return IsOpen() &&
           pa_stream_write(stream_.get(), chunk.data(), chunk.size_bytes(), nullptr, 0, PA_SEEK_RELATIVE) == 0;
  }

  // Keeps the connection alive while the stream lives, even once the table has let the backend go.
  const std::shared_ptr<Backend> backend_;
  const AudioDirection direction_;
  const PulseSurvey::Device device_;
  os::PulseStream stream_;
  std::vector<int16_t> recorded_;
  bool interrupted_ = false;
};

// An unknown id gives null with `failure` untouched; the text is set only when the device is there
// but its stream did not open. The backend must be owned by a shared_ptr, for shared_from_this.
std::unique_ptr<AudioStream> Backend::Open(AudioDirection direction, const std::string& id, std::string& failure) {
  std::optional<PulseSurvey::Device> device = Find(direction, id);
  if (!device) return nullptr;
  auto stream = std::make_unique<Stream>(shared_from_this(), direction, std::move(*device));
  if (stream->Connect()) return stream;
  failure = "the sound server did not open a stream on it";
  return nullptr;
}

// The lock is held while the backend comes or goes, so that the table never lists two.
struct Uses {
  static Uses& Instance() {
    static kl::Immortal<Uses> uses;
    return *uses;
  }

  std::mutex lock;
  int count = 0;
  std::shared_ptr<Backend> backend;  // null while no server has been found
};

}  // namespace

// Both ends count: "pulse-source:hall.monitor" is a monitor, "pulse-sink:hall.monitor" is not.
bool IsMonitor(std::string_view device_id) {
  return device_id.starts_with(IdOf(AudioDirection::kCapture, "")) && device_id.ends_with(".monitor");
}

SoundServerUse::SoundServerUse() {
  Uses& uses = Uses::Instance();
  const std::lock_guard hold(uses.lock);
  // Counted before the early returns, because the destructor takes one off whether or not a server
  // was found.
  ++uses.count;
  if (uses.backend) return;
  auto backend = std::make_shared<Backend>();
  // The slot stays null here, so the next SoundServerUse looks for a server again.
  if (backend->connection().Start() == PulseConnection::Answer::kAbsent) return;
  AudioDeviceTable::Instance().AddBackend(backend);
  uses.backend = std::move(backend);
}

SoundServerUse::~SoundServerUse() {
  Uses& uses = Uses::Instance();
  const std::lock_guard hold(uses.lock);
  // The exchange empties the slot, so a later first use builds a new backend.
  if (--uses.count == 0 && uses.backend) AudioDeviceTable::Instance().RemoveBackend(std::exchange(uses.backend, {}));
}

}  // namespace veltro::avox
