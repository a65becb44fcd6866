// Listens to other programs through the sound server. Each stream is monitored by itself, because a whole sink's
// monitor would also hear the room, and send it back.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "os/pulse_connection.h"
#include "plox/source.h"

namespace veltro::plox {
namespace {

namespace fs = std::filesystem;
using os::PulseConnection;
using os::PulseSurvey;

constexpr uint32_t kChannels = 2;
constexpr size_t kSamplesPerMs = PulseConnection::kRate / 1000 * kChannels;
constexpr size_t kMaxPiece = 100 * kSamplesPerMs;
// A stream that falls further behind the others has paused, and is not waited for.
constexpr size_t kMaxSkew = 40 * kSamplesPerMs;

// The sum of the streams that a filter picks, as they come and go. The sound's arrival drives it, so it keeps the sound
// card's time and costs nothing in silence. The connection's lock guards the voices.
class Capture final : public Source {
 public:
  using Filter = std::function<bool(const PulseSurvey::Playback& playback, bool on_default_sink)>;

  Capture(Filter filter, Outlet outlet) : filter_(std::move(filter)), outlet_(std::move(outlet)) {}
  ~Capture() override { connection_.Stop(); }

  bool Start() { return connection_.Start() == PulseConnection::Answer::kReady; }
  int refusal() const { return connection_.refusal(); }

 private:
  struct Voice {
    os::PulseStream stream;
    std::vector<int16_t> samples;
    bool flowing = false;
  };

  // A monitor does not follow its stream to another sink, so there the stream is a new voice.
  using Key = std::pair<uint32_t, uint32_t>;  // the stream and the sink

  void OnSurvey(const PulseSurvey& survey) {
    std::map<Key, Voice> before = std::exchange(voices_, {});
    for (const PulseSurvey::Playback& playback : survey.playbacks) {
      const auto sink = std::ranges::find(survey.sinks, playback.sink, &PulseSurvey::Device::index);
      if (sink == survey.sinks.end() || playback.process_id == own_process_id_) continue;
      if (!filter_(playback, sink->name == survey.default_sink)) continue;
      const Key key{playback.index, playback.sink};
      Voice voice = std::move(before[key]);
      if (!voice.stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(voice.stream.get()))) {
        voice = {Monitor(*sink, playback)};
      }
      if (voice.stream) voices_[key] = std::move(voice);
    }
  }

  os::PulseStream Monitor(const PulseSurvey::Device& sink, const PulseSurvey::Playback& playback) {
    os::PulseStream stream = connection_.Record(sink.monitor, kChannels, playback.index);
    const auto on_sound = [](pa_stream* from, size_t, void* self) { static_cast<Capture*>(self)->OnSound(from); };
    if (stream) pa_stream_set_read_callback(stream.get(), on_sound, this);
    return stream;
  }

  void OnSound(pa_stream* from) {
    size_t least = SIZE_MAX;
    size_t most = 0;
    for (auto& [key, voice] : voices_) {
      if (voice.stream.get() == from) {
        os::ReadPulseStream(from, voice.samples);
        voice.flowing = true;
      }
      if (voice.flowing) least = std::min(least, voice.samples.size());
      most = std::max(most, voice.samples.size());
    }
    for (size_t due = most > least + kMaxSkew ? most : std::min(least, most); due > 0;) {
      const size_t piece = std::min(due, kMaxPiece);
      Mix(piece);
      due -= piece;
    }
  }

  void Mix(size_t count) {
    mixed_.assign(count, 0);
    for (auto& [key, voice] : voices_) {
      const size_t held = std::min(count, voice.samples.size());
      for (size_t i = 0; i < held; ++i) {
        mixed_[i] = static_cast<int16_t>(std::clamp(mixed_[i] + voice.samples[i], INT16_MIN, INT16_MAX));
      }
      voice.samples.erase(voice.samples.begin(), voice.samples.begin() + static_cast<ptrdiff_t>(held));
      if (held < count) voice.flowing = false;
    }
    outlet_(mixed_, PulseConnection::kRate, kChannels);
  }

  const Filter filter_;
  const Outlet outlet_;
  const std::string own_process_id_ = std::to_string(getpid());
  PulseConnection connection_{PulseConnection::Scope::kDevicesAndPlaybacks, std::bind_front(&Capture::OnSurvey, this)};
  std::map<Key, Voice> voices_;
  std::vector<int16_t> mixed_;
};

// The name has to do for a process that cannot be seen from here, such as one in a sandbox.
bool IsPlayedBy(const fs::path& program, const PulseSurvey::Playback& playback, bool) {
  std::error_code error;
  const fs::path running = fs::read_symlink("/proc/" + playback.process_id + "/exe", error);
  return error ? playback.binary == program.filename() : running == program;
}

std::unique_ptr<Source> StartCapture(Capture::Filter filter, Outlet outlet) {
  auto capture = std::make_unique<Capture>(std::move(filter), std::move(outlet));
  if (capture->Start()) return capture;
  const int refusal = capture->refusal();
  Log(refusal ? "No sound server to capture from: " + kl::ThreadErrorText(refusal) : "No sound server to capture from");
  return nullptr;
}

}  // namespace

std::unique_ptr<Source> CaptureProgram(const std::string& program_path, Outlet outlet) {
  std::error_code error;
  const fs::path program = fs::canonical(program_path, error);
  if (!error) return StartCapture(std::bind_front(IsPlayedBy, program), std::move(outlet));
  Log("No such program: " + program_path);
  return nullptr;
}

std::unique_ptr<Source> CaptureSystem(Outlet outlet) {
  return StartCapture([](const PulseSurvey::Playback&, bool on_default_sink) { return on_default_sink; },
                      std::move(outlet));
}

bool CanCaptureSystem() {
  PulseConnection connection(PulseConnection::Scope::kDevices, [](const PulseSurvey&) {});
  return connection.Start() == PulseConnection::Answer::kReady;
}

}  // namespace veltro::plox
