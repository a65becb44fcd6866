#pragma once

// What every member of a measured call sends, and what the bare codecs make of the same.

#include <opus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "avox/audio_encoder.h"
#include "avox/c_handle.h"
#include "avox/voice_processor.h"
#include "bench/bare_video.h"
#include "bench/measure.h"
#include "tests/support/media.h"

namespace veltro::bench {

// As the service's default configuration has them.
inline constexpr avox::VideoEncoderConfig kCallVideo{
    .codec = kVideoCodecH264, .width = 640, .height = 480, .fps = 15, .kbps = 600, .min_qp = 10, .max_qp = 40};
inline constexpr int kCallKeyInterval = 30;
inline constexpr tagAudioQosParam kCallAudio{.dwSampleRate = 48000, .dwBitrate = 48000};

// Both are played in a loop, and have no seam.
struct CallMedia {
  CallMedia();

  std::string Y4m() const;

  std::vector<CBIBuffer> pictures;
  test::Sound sound;
};

// The codecs and the sound processing of one member who hears and views `others`. A virtual speaker makes no echo, so
// the canceller rests here as it does in the call. One thread.
class BareCall {
 public:
  BareCall(const CallMedia& media, int others);

  // Does the work of the next `length` of the call: each frame when it is due, or else all without a pause.
  void Run(kl::Milliseconds length, bool in_real_time);

 private:
  void CarrySound();

  const CallMedia& media_;
  BareVideo video_;
  const avox::AudioSettings settings_{kCallAudio};
  avox::VoiceProcessor processor_{settings_.format, settings_.frame};
  avox::AudioEncoder encoder_{settings_.format};
  std::vector<avox::CHandle<OpusDecoder, opus_decoder_destroy>> decoders_;
  std::vector<int16_t> frame_;
  std::vector<int16_t> decoded_;
  kl::Milliseconds time_{};
  size_t pictures_ = 0;
};

}  // namespace veltro::bench
