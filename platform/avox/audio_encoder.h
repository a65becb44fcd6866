#pragma once

#include <array>
#include <span>

#include "avox/audio_settings.h"
#include "avox/block.h"

struct OpusEncoder;

namespace veltro::avox {

// Opus, for frames of one format. One thread.
class AudioEncoder {
 public:
  explicit AudioEncoder(AudioFormat format);

  // The packet is valid until the next call. It is empty when there is nothing worth sending.
  std::span<const uint8_t> Encode(std::span<const int16_t> frame, const AudioSettings& settings, uint32_t loss_percent);

 private:
  int channels_;
  std::unique_ptr<OpusEncoder, void (*)(OpusEncoder*)> opus_;
  std::array<uint8_t, kMaxBlockSize> packet_{};
};

}  // namespace veltro::avox
