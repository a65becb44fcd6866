/*
 * Passes music from whoever supplies it to whoever reads frames, through a queue. Input is
 * accepted only while enabled; volume and level are worked out at reading, so a new volume also
 * applies to sound already queued.
 */
#include "avox/accompaniment.h"

#include <algorithm>

namespace veltro::avox {

bool Accompaniment::InputAccompany(AccompanySource source, std::span<const int16_t> samples, uint32_t sampleRate,
                                   uint32_t channels) {
  const AudioFormat format{sampleRate, channels};
  // Samples must fill whole groups of channels: 5 samples of stereo are refused.
  if (!enabled_ || !format.IsSupported() || samples.size() % channels != 0) return false;
  source_ = source;
  queue_.Write(samples, format);
  return true;
}

void Accompaniment::Enable(bool enable) {
  enabled_ = enable;
  if (!enable) Close();
}

void Accompaniment::SetVolume(AccompanySource source, uint32_t volume) {
  volumes_[static_cast<size_t>(source)] = std::min(volume, kAvoxMaxVolume);
}

bool Accompaniment::Read(std::span<int16_t> out, AudioFormat format) {
  if (!queue_.Read(out, format)) {
    level_ = 0;
    return false;
  }
  // Goes by the source of the latest input. The level is taken afterwards and so includes the
  // volume.
  ApplyVolume(out, volume(source_));
  level_ = PeakLevel(out);
  return true;
}

void Accompaniment::Close() {
  queue_.Close();
  level_ = 0;
}

}  // namespace veltro::avox
