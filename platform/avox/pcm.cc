/*
 * Measures, scales, converts and limits 16-bit samples. The free functions keep no state, but
 * PcmConverter and Limiter carry theirs from one block to the next, so each stream needs its own,
 * fed in order.
 */
#include "avox/pcm.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "avox/avox.h"

namespace veltro::avox {
namespace {

constexpr int32_t kFullScale = INT16_MAX;
constexpr int64_t kSoundRms = 100;        // -50 dBFS
constexpr float kLimiterRelease = 0.01f;  // a call

template <class Sample>
int32_t Peak(std::span<const Sample> samples) {
  int32_t peak = 0;
  for (const int32_t sample : samples) peak = std::max(peak, std::abs(sample));
  return peak;
}

}  // namespace

int16_t Saturate(int32_t sample) { return static_cast<int16_t>(std::clamp<int32_t>(sample, INT16_MIN, INT16_MAX)); }

uint32_t PeakLevel(std::span<const int16_t> samples) {
  // A sample of -32768 has a peak of 32768; the cap at 32767 keeps the level within
  // kAvoxMaxVolume.
  return static_cast<uint32_t>(std::min(Peak(samples), kFullScale)) * kAvoxMaxVolume / kFullScale;
}

bool HasSound(std::span<const int16_t> samples) {
  int64_t energy = 0;
  for (const int32_t sample : samples) energy += sample * sample;
  // Compares sums of squares, which spares a root and a division: 480 samples need more than
  // 4,800,000. An empty block has no sound.
  return energy > kSoundRms * kSoundRms * std::ssize(samples);
}

void ApplyVolume(std::span<int16_t> samples, uint32_t volume) {
  if (volume == kAvoxMaxVolume) return;
  const float gain = static_cast<float>(volume) / kAvoxMaxVolume;
  for (int16_t& sample : samples) sample = Saturate(static_cast<int32_t>(sample * gain));
}

PcmConverter::PcmConverter(AudioFormat from, AudioFormat to)
    : from_(from),
      to_(to),
      channels_(std::min(from.channels, to.channels)),
      resampler_(nullptr, speex_resampler_destroy) {
  // With equal rates the resampler stays null, and Append skips that step.
  if (from.rate == to.rate) return;
  resampler_.reset(speex_resampler_init(channels_, from.rate, to.rate, SPEEX_RESAMPLER_QUALITY_VOIP, nullptr));
  if (!resampler_) throw std::bad_alloc();
}

// Channels are reduced before resampling and doubled after it, so the resampler handles the fewer.
// `samples` is pointed at each step's result in turn.
void PcmConverter::Append(std::span<const int16_t> samples, std::vector<int16_t>& out) {
  if (from_.channels > channels_) {
    mono_.resize(samples.size() / 2);
    for (size_t i = 0; i < mono_.size(); ++i)
      mono_[i] = static_cast<int16_t>((samples[2 * i] + samples[2 * i + 1]) / 2);
    samples = mono_;
  }
  if (resampler_) {
    // Room for the converted frames and a margin: 160 frames from 8000 to 48000 get 960 + 6 + 2 =
    // 968.
    auto frames_in = static_cast<spx_uint32_t>(samples.size() / channels_);
    auto frames_out =
        static_cast<spx_uint32_t>(uint64_t{frames_in} * to_.rate / from_.rate + to_.rate / from_.rate + 2);
    resampled_.resize(size_t{frames_out} * channels_);
    speex_resampler_process_interleaved_int(resampler_.get(), samples.data(), &frames_in, resampled_.data(),
                                            &frames_out);
    // The call has set frames_out to what it wrote, so the unused room is cut off here.
    samples = std::span(resampled_).first(size_t{frames_out} * channels_);
  }
  if (to_.channels > channels_) {
    for (const int16_t sample : samples) out.insert(out.end(), 2, sample);
  } else {
    out.insert(out.end(), samples.begin(), samples.end());
  }
}

void Limiter::Apply(std::span<const int32_t> sum, std::span<int16_t> out) {
  // At most 1, even for silence, so quiet sound is never amplified.
  const float room = static_cast<float>(kFullScale) / static_cast<float>(std::max(Peak(sum), kFullScale));
  // A peak of 65534 halves the gain at once; quiet calls then restore it by 0.01 each, in about 50
  // calls. `out` must be at least as long as `sum`.
  gain_ = std::min(gain_ + kLimiterRelease, room);
  std::ranges::transform(sum, out.begin(), [gain = gain_](int32_t sample) {
    return Saturate(static_cast<int32_t>(static_cast<float>(sample) * gain));
  });
}

}  // namespace veltro::avox
