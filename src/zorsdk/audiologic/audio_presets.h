// The encoder presets of the binary protocol. A mask has one bit for each, the low byte first: the member offers those
// it knows, and the server chooses among them.
#pragma once

#include <cstdint>
#include <span>

#include "keel/pack.h"

namespace veltro {

struct AudioPreset {
  int bit;
  uint32_t sample_rate;
  uint32_t channels;
  uint32_t codec;
  uint32_t bitrate;
};

inline constexpr AudioPreset kStereoPresets[] = {
    {1, 48000, 2, 0x1007, 84000},   //
    {3, 48000, 2, 0x1003, 70000},   //
    {5, 48000, 2, 0x1007, 48000},   //
    {7, 48000, 2, 0x1003, 41000},   //
    {11, 16000, 2, 0x1002, 50000},  //
    {15, 8000, 2, 0x1002, 36000},
};

inline constexpr AudioPreset kMonoPresets[] = {
    {1, 48000, 1, 0x1007, 48000},   //
    {3, 48000, 1, 0x1003, 42000},   //
    {5, 48000, 1, 0x1007, 32000},   //
    {7, 48000, 1, 0x1003, 24000},   //
    {8, 16000, 1, 0x1006, 40000},   //
    {9, 16000, 1, 0x1006, 30000},   //
    {11, 16000, 1, 0x1002, 28000},  //
    {12, 8000, 1, 0x1006, 32000},   //
    {13, 8000, 1, 0x1006, 20000},   //
    {15, 8000, 1, 0x1002, 15000},
};

CBIBuffer OfferPresets(std::span<const AudioPreset> presets);

// The preset of the mask's highest bit. Null when no bit is set, or that one was never offered.
const AudioPreset* ChoosePreset(std::span<const AudioPreset> presets, ByteSpan mask);

}  // namespace veltro
