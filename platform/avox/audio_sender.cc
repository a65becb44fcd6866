/*
 * Carries sound from an open microphone to the network until the stream fails. SendAudio reads
 * chunks, AudioSender cuts them into frames and decides which to send, and FrameStages holds the
 * converter, voice processing, music mixing and encoder for one frame format. Settings are read
 * anew for each batch of sound, and a change of format or frame length rebuilds the stages. Other
 * threads steer the run through CaptureControls.
 */
#include "avox/audio_sender.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "avox/audio_encoder.h"
#include "avox/voice_processor.h"

namespace veltro::avox {
namespace {

constexpr uint32_t kBoost = 3;             // about 10 dB
constexpr Millis kHangover{300};           // sent after the sound ends, so that no word loses its end
constexpr Millis kEchoAfterPlayback{500};  // the canceller rests once the speaker has been off for this long

// The work on frames of one format and length. The capture thread.
class FrameStages {
 public:
  // Members are initialised in the order of their declaration, so format_ and duration_ must stay
  // declared before those built from them. played_ is mono: for 20 ms of 48000 Hz stereo it has
  // 1920 / 2 = 960 samples.
  FrameStages(AudioFormat microphone, const AudioSettings& settings)
      : converter(microphone, settings.format),
        encoder(settings.format),
        format_(settings.format),
        duration_(settings.frame),
        processor_(format_, duration_),
        played_(format_.Samples(duration_) / format_.channels),
        music_(format_.Samples(duration_)) {}

  bool Suits(const AudioSettings& settings) const { return settings.format == format_ && settings.frame == duration_; }

  // With 20 ms frames and 10 ms already pending, 2 - 1 = 1 chunk is missing. A partly filled chunk
  // counts as missing, because the division rounds down.
  size_t MissingChunks() const { return duration_ / kDeviceChunk - pending.size() / format_.Samples(kDeviceChunk); }

  void Clean(std::span<int16_t> frame, CaptureControls& controls) {
    // ReadPlayed both fetches the echo reference and counts down the rest period, so it must run
    // once per frame while cancelling is on.
    const VoiceSwitches switches{.echo_cancelling = controls.echo_cancelling && ReadPlayed(controls.played),
                                 .noise_suppression = controls.noise_suppression,
                                 .gain_control = controls.gain_control};
    processor_.Process(frame, played_, switches);
    ApplyVolume(frame, controls.volume * (controls.boost ? kBoost : 1));
  }

  void AddMusic(std::span<int16_t> frame, Accompaniment& accompaniment) {
    if (!accompaniment.Read(music_, format_)) return;
    sum_.resize(frame.size());
    // Added in 32 bits, since 30000 + 10000 would overflow a sample; the limiter then writes the
    // result back over the frame.
    std::ranges::transform(frame, music_, sum_.begin(), std::plus<int32_t>());
    limiter_.Apply(sum_, frame);
  }

  PcmConverter converter;
  std::vector<int16_t> pending;  // converted, and short of a frame
  AudioEncoder encoder;

 private:
  // False when there can be no echo.
  bool ReadPlayed(SoundQueue& queue) {
    if (queue.Read(played_, {format_.rate, 1})) {
      echo_left_ = kEchoAfterPlayback;
    } else {
      std::ranges::fill(played_, 0);
      // At 20 ms a frame, 500 ms run out on the 25th frame in a row without playback. The count
      // starts at zero, so nothing is cancelled before the first playback.
      echo_left_ = std::max(echo_left_ - duration_, Millis::zero());
    }
    return echo_left_ > Millis::zero();
  }

  const AudioFormat format_;
  const Millis duration_;
  VoiceProcessor processor_;
  std::vector<int16_t> played_;
  Millis echo_left_{};
  std::vector<int16_t> music_;
  std::vector<int32_t> sum_;
  Limiter limiter_;
};

// One run of the microphone. Its time is that of the sound captured. The capture thread.
class AudioSender {
 public:
  AudioSender(AudioFormat microphone, CaptureControls& controls, const Outlet& outlet)
      : microphone_(microphone), controls_(controls), outlet_(outlet), blocks_(outlet) {}

  // How many chunks complete the next frame. Fewer would only wake the thread for nothing.
  size_t ChunksWanted() const { return stages_ ? stages_->MissingChunks() : 1; }

  void Take(std::span<const int16_t> chunk) {
    const AudioSettings settings = controls_.settings.Get();
    // Replacing the stages also drops the pending samples, which are in the old format and could
    // not be joined to new ones.
    if (!stages_ || !stages_->Suits(settings)) stages_.emplace(microphone_, settings);

    std::vector<int16_t>& pending = stages_->pending;
    stages_->converter.Append(chunk, pending);
    const size_t samples = settings.format.Samples(settings.frame);
    while (pending.size() >= samples) {
      SendFrame(std::span(pending).first(samples), settings);
      pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(samples));
      // Advances for unsent frames too, so that timestamps keep the true length of a silence.
      time_ += settings.frame;
    }
  }

 private:
  void SendFrame(std::span<int16_t> frame, const AudioSettings& settings) {
    stages_->Clean(frame, controls_);
    // Taken before the music is added, so it shows the microphone alone; the tap below gets the
    // mix.
    controls_.level = PeakLevel(frame);
    stages_->AddMusic(frame, controls_.accompaniment);
    controls_.tap.Deliver(controls_.self_uin, frame, settings.format);

    // Judged with the music mixed in, so music alone keeps the sending going.
    const bool sound = HasSound(frame);
    // Sound at 1000 ms sets this to 1300: with 20 ms frames, the one at 1280 is still sent and the
    // one at 1300 is not.
    if (sound) send_until_ = time_ + kHangover;
    if (!settings.vad || time_ < send_until_) Encode(frame, sound, settings);

    if (sound && time_ >= next_event_) {
      next_event_ = time_ + kVoiceEventPeriod;
      outlet_.Event(kAvoxEventLocalVoice);
    }
  }

  void Encode(std::span<const int16_t> frame, bool sound, const AudioSettings& settings) {
    const uint32_t measured_loss = settings.loss_feedback ? controls_.measured_loss_percent.load() : 0;
    // The higher figure wins: 5 percent configured and 12 measured prepare the encoder for 12.
    const auto packet = stages_->encoder.Encode(frame, settings, std::max(settings.loss_percent, measured_loss));
    if (packet.empty()) return;
    // Wraps after 65535 ms: a time of 65540 is sent as 4.
    const auto timestamp = static_cast<uint16_t>(time_.count());
    blocks_.Send({{.kind = kBlockAudio, .codec = kBlockCodecOpus, .marked = sound, .timestamp = timestamp}, packet});
  }

  const AudioFormat microphone_;
  CaptureControls& controls_;
  const Outlet& outlet_;
  BlockSender blocks_;
  std::optional<FrameStages> stages_;
  Millis time_{};
  Millis send_until_{};
  Millis next_event_{};
};

}  // namespace

void SendAudio(AudioStream& microphone, CaptureControls& controls, const Outlet& outlet) {
  AudioSender sender(microphone.format(), controls, outlet);
  for (std::vector<int16_t> sound;; sender.Take(sound)) {
    // Sized before each read, as the number of chunks wanted changes with what is pending. The
    // samples are in the microphone's own format; conversion comes later in Take.
    sound.resize(sender.ChunksWanted() * microphone.format().Samples(kDeviceChunk));
    if (!microphone.Transfer(sound)) break;
  }
  // No more frames will be read, so the level must not stay at its last value and the queues are
  // told that their reader has gone.
  controls.level = 0;
  controls.accompaniment.Close();
  controls.played.Close();
}

}  // namespace veltro::avox
