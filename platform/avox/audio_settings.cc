/*
 * Brings a server's raw audio parameters within the limits of the engine, reading 0 as unset where
 * there is a default to take its place.
 */
#include "avox/audio_settings.h"

#include <algorithm>
#include <initializer_list>

#include "avox/block.h"

namespace veltro::avox {
namespace {

uint32_t Bounded(uint32_t value, uint32_t unset, uint32_t low, uint32_t high) {
  return value == 0 ? unset : std::clamp(value, low, high);
}

// The first of the ascending `choices` that is at least `wanted`, else the last.
uint32_t RoundUp(uint32_t wanted, uint32_t unset, std::initializer_list<uint32_t> choices) {
  // Bounded caps the value at the largest choice, so the search cannot end past the list: 22050
  // gives 24000, and 96000 gives 48000.
  return *std::ranges::lower_bound(choices, Bounded(wanted, unset, 1, std::max(choices)));
}

}  // namespace

// max_delay reads min_delay, which is declared before it and so already set. A minimum of 400 ms
// lifts an unset maximum from 500 to 800 ms.
AudioSettings::AudioSettings(const tagAudioQosParam& param)
    : format{.rate = RoundUp(param.dwSampleRate, 16000, {8000, 12000, 16000, 24000, 48000}),
             .channels = Bounded(param.dwChannels, 1, 1, 2)},
      frame(RoundUp(param.dwDuration, 20, {10, 20, 40, 60})),
      bitrate(Bounded(param.dwBitrate, kDefaultAudioBitrate, kMinAudioBitrate, kMaxAudioBitrate)),
      loss_percent(std::min(param.dwLoss, 100u)),
      payload_limit(PayloadLimit(param.dwMTU)),
      dtx(param.cDTX),
      vad(param.cVAD),
      loss_feedback(param.cLostFeedback),
      min_delay(Bounded(param.dwJitterMinDelay, 40, 20, 1000)),
      max_delay(std::max(Millis(Bounded(param.dwJitterMaxDelayHigh, 500, 200, 2000)), 2 * min_delay)) {}

}  // namespace veltro::avox
