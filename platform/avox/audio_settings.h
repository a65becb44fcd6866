#pragma once

#include <cstddef>
#include <cstdint>

#include "avox/audio_records.h"
#include "avox/pcm.h"

namespace veltro::avox {

inline constexpr uint32_t kMinAudioBitrate = 6000;
inline constexpr uint32_t kMaxAudioBitrate = 256000;
inline constexpr uint32_t kDefaultAudioBitrate = 30000;

// How often a voice event repeats.
inline constexpr Millis kVoiceEventPeriod{500};

// What holds until a server says otherwise.
inline constexpr tagAudioQosParam kDefaultAudioQos{.cAEC = 1, .cNS = 1, .cVAD = 1, .cLostFeedback = 1};

// A server's settings, brought to what the engine can run.
struct AudioSettings {
  explicit AudioSettings(const tagAudioQosParam& param = kDefaultAudioQos);

  bool operator==(const AudioSettings&) const = default;

  AudioFormat format;
  Millis frame;
  uint32_t bitrate;
  uint32_t loss_percent;
  size_t payload_limit;
  bool dtx;
  bool vad;
  bool loss_feedback;
  Millis min_delay;
  Millis max_delay;
};

}  // namespace veltro::avox
