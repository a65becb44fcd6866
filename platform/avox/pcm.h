#pragma once

// Interleaved 16-bit sound.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "avox/millis.h"

struct SpeexResamplerState_;

namespace veltro::avox {

struct AudioFormat {
  uint32_t rate = 0;
  uint32_t channels = 0;

  bool operator==(const AudioFormat&) const = default;

  bool IsSupported() const { return rate >= 8000 && rate <= 192000 && channels >= 1 && channels <= 2; }
  // Of all channels together.
  constexpr size_t Samples(Millis duration) const {
    return static_cast<size_t>(duration.count()) * rate / 1000 * channels;
  }
};

int16_t Saturate(int32_t sample);

// 0..kAvoxMaxVolume.
uint32_t PeakLevel(std::span<const int16_t> samples);

// Whether there is more than the hiss of a quiet room.
bool HasSound(std::span<const int16_t> samples);

// kAvoxMaxVolume leaves the samples as they are; more amplifies, and saturates.
void ApplyVolume(std::span<int16_t> samples, uint32_t volume);

// Changes the rate and the channel count of a continuous stream. Both formats are supported ones.
class PcmConverter {
 public:
  PcmConverter(AudioFormat from, AudioFormat to);

  void Append(std::span<const int16_t> samples, std::vector<int16_t>& out);

  AudioFormat from() const { return from_; }
  AudioFormat to() const { return to_; }

 private:
  AudioFormat from_;
  AudioFormat to_;
  uint32_t channels_;  // the fewer of the two: what is resampled
  std::unique_ptr<SpeexResamplerState_, void (*)(SpeexResamplerState_*)> resampler_;
  std::vector<int16_t> mono_;
  std::vector<int16_t> resampled_;
};

// Brings a sum of sounds back into 16 bits by turning it down at once and up again slowly, rather than by clipping.
class Limiter {
 public:
  void Apply(std::span<const int32_t> sum, std::span<int16_t> out);

 private:
  float gain_ = 1;
};

}  // namespace veltro::avox
