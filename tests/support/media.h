#pragma once

// Making and measuring sound and pictures.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "keel/clock.h"
#include "keel/pack.h"

namespace veltro::test {

// Interleaved 16-bit PCM.
struct Sound {
  uint32_t rate = 48000;
  uint32_t channels = 1;
  std::vector<int16_t> samples;

  kl::Milliseconds duration() const;
  // The last `length` of it, or all there is.
  Sound Tail(kl::Milliseconds length) const;
  Sound Channel(uint32_t index) const;
  void Append(std::span<const int16_t> more) { samples.insert(samples.end(), more.begin(), more.end()); }
};

// Amplitudes are in sample values; a virtual tone microphone has 8192.
Sound Tone(double pitch, kl::Milliseconds length, double amplitude = 8192, uint32_t rate = 48000,
           uint32_t channels = 1);
Sound Noise(kl::Milliseconds length, int amplitude, uint32_t rate = 48000, uint32_t seed = 1);

double Rms(const Sound& sound);

// The amplitude of one pitch in the first channel, within about 25 Hz. It is averaged over short stretches, so a skip
// in the sound does not cancel it out.
double ToneAmplitude(const Sound& sound, double pitch);

// The pitch of a single tone in the first channel, from its commonest period; 0 for silence.
double MeasurePitch(const Sound& sound);

void WriteWav(const std::filesystem::path& file, const Sound& sound);
// Also reads a file that is still growing. No samples when it is missing, or is not plain 16-bit PCM.
Sound ReadWav(const std::filesystem::path& file);

// Picture `index` of a textured scene that drifts, in I420. Every size shows the same scene.
CBIBuffer MovingPicture(int width, int height, int index);

// In dB, over all the bytes: 100 for equal ones, 0 when the sizes differ.
double Psnr(ByteSpan a, ByteSpan b);

}  // namespace veltro::test
