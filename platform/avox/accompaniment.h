#pragma once

#include <array>
#include <atomic>
#include <span>

#include "avox/avox.h"
#include "avox/sound_queue.h"

namespace veltro::avox {

// Music on its way from the plug-in to the encoder. Any thread; the members are atomic or lock themselves.
class Accompaniment final : public IAvoxSonde {
 public:
  bool InputAccompany(AccompanySource source, std::span<const int16_t> samples, uint32_t sampleRate,
                      uint32_t channels) override;

  void Enable(bool enable);
  bool enabled() const { return enabled_; }

  void SetVolume(AccompanySource source, uint32_t volume);
  uint32_t volume(AccompanySource source) const { return volumes_[static_cast<size_t>(source)]; }
  uint32_t level() const { return enabled_ ? level_.load() : 0; }

  // The next frame, at its volume. False when there is none.
  bool Read(std::span<int16_t> out, AudioFormat format);

  // The reader has gone.
  void Close();

 private:
  std::atomic<bool> enabled_ = false;
  std::atomic<AccompanySource> source_ = AccompanySource::kProcess;
  std::array<std::atomic<uint32_t>, 2> volumes_{kAvoxMaxVolume, kAvoxMaxVolume};
  std::atomic<uint32_t> level_ = 0;
  SoundQueue queue_{Millis(40), Millis(300)};
};

}  // namespace veltro::avox
