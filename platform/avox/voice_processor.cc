#include "avox/voice_processor.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <new>

#include "avox/c_handle.h"
#include "avox/codec_memory.h"

namespace veltro::avox {
namespace {

constexpr Millis kEchoTail{200};  // the devices' latency and the room's reverberation
constexpr int kNoiseSuppressionDb = -15;

// The library writes through what it cannot allocate; its states come whole from the reserve instead, and a state so
// made is destroyed, and the work fails as for any allocation.
template <class State>
void CheckMade(const CodecMemoryWatch& watch, State& state) {
  if (!watch.IsShort()) return;
  state.reset();
  throw std::bad_alloc();
}

}  // namespace

class VoiceProcessor::Channel {
 public:
  Channel(uint32_t rate, size_t samples)
      : rate_(static_cast<int>(rate)), samples_(static_cast<int>(samples)), cancelled_(samples) {
    const CodecMemoryWatch watch;
    preprocessor_.reset(speex_preprocess_state_init(samples_, rate_));
    CheckMade(watch, preprocessor_);
  }

  void Process(std::span<int16_t> frame, std::span<const int16_t> played, const VoiceSwitches& switches) {
    if (switches.echo_cancelling) {
      speex_echo_cancellation(Canceller(), frame.data(), played.data(), cancelled_.data());
      std::ranges::copy(cancelled_, frame.begin());
    }
    // The denoiser also removes residual echo, so it stays on, and is told to leave the noise alone if need be.
    Set(SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, switches.noise_suppression ? kNoiseSuppressionDb : 0);
    Set(SPEEX_PREPROCESS_SET_AGC, switches.gain_control);
    speex_preprocess_ctl(preprocessor_.get(), SPEEX_PREPROCESS_SET_ECHO_STATE,
                         switches.echo_cancelling ? canceller_.get() : nullptr);
    speex_preprocess_run(preprocessor_.get(), frame.data());
  }

 private:
  SpeexEchoState* Canceller() {
    if (!canceller_) {
      const CodecMemoryWatch watch;
      canceller_.reset(speex_echo_state_init(samples_, static_cast<int>(kEchoTail.count()) * rate_ / 1000));
      CheckMade(watch, canceller_);
      speex_echo_ctl(canceller_.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate_);
    }
    return canceller_.get();
  }

  void Set(int request, spx_int32_t value) { speex_preprocess_ctl(preprocessor_.get(), request, &value); }

  int rate_;
  int samples_;
  CHandle<SpeexEchoState, speex_echo_state_destroy> canceller_;
  CHandle<SpeexPreprocessState, speex_preprocess_state_destroy> preprocessor_;
  std::vector<int16_t> cancelled_;
};

VoiceProcessor::VoiceProcessor(AudioFormat format, Millis frame) : mono_(format.Samples(frame) / format.channels) {
  for (uint32_t i = 0; i < format.channels; ++i)
    channels_.push_back(std::make_unique<Channel>(format.rate, mono_.size()));
}

VoiceProcessor::~VoiceProcessor() = default;

void VoiceProcessor::Process(std::span<int16_t> frame, std::span<const int16_t> played, const VoiceSwitches& switches) {
  if (!switches.echo_cancelling && !switches.noise_suppression && !switches.gain_control) return;
  const size_t stride = channels_.size();
  for (size_t channel = 0; channel < stride; ++channel) {
    for (size_t i = 0; i < mono_.size(); ++i) mono_[i] = frame[i * stride + channel];
    channels_[channel]->Process(mono_, played, switches);
    for (size_t i = 0; i < mono_.size(); ++i) frame[i * stride + channel] = mono_[i];
  }
}

}  // namespace veltro::avox
