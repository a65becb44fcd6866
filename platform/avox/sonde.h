#pragma once

#include <cstdint>
#include <span>

namespace veltro {

// Where accompaniment comes from; each source has its own volume.
enum class AccompanySource { kProcess, kSystem };

// The engine's inlet for accompaniment. It lives as long as its engine, so whoever feeds it keeps the engine alive.
// Any thread. This header stands alone, for the plug-in's sake.
class IAvoxSonde {
 public:
  // Takes interleaved 16-bit sound (8 to 192 kHz, mono or stereo), which is mixed into what the microphone sends.
  // Feed it in real time, in pieces of up to 100 ms: the engine holds 300 ms and drops the oldest beyond that.
  // False when accompaniment is off or the format is not one of those.
  virtual bool InputAccompany(AccompanySource source, std::span<const int16_t> samples, uint32_t sampleRate,
                              uint32_t channels) = 0;

 protected:
  ~IAvoxSonde() = default;
};

}  // namespace veltro
