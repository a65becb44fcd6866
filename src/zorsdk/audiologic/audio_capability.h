// What the member tells the server of its sound.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/log_repeats.h"
#include "keel/pack.h"
#include "zorsdk/records/ability_option.h"

namespace veltro {

struct tagAudioCodecCap {
  uint32_t dwCodecType = 0;
  uint32_t dwLower = 0;
  uint32_t dwUpper = 0;
  uint32_t dwPreferred = 0;  // within the two bounds; the upper one when they cross
  bool bFlag7 = false;
  bool bFlag6 = false;
  bool bFlag5 = false;
  uint8_t cNumber = 0;  // five bits

  bool operator==(const tagAudioCodecCap&) const = default;
};

struct tagAudioCapability {
  static constexpr size_t kMaxCodecs = 16;  // further ones are dropped

  uint32_t dwVersion = 0;
  std::vector<tagAudioCodecCap> vecCodecs;
};

// Reads the media engine's description of itself; nothing when that is malformed.
std::optional<tagAudioCapability> AudioCapabilityDec(ByteSpan blob);

// Puts the description and the presets on offer into the option. False, and the option is untouched, when the
// description is malformed.
bool FillAudioCapability(ByteSpan blob, tagZorAbilityOption& option);

// Its line is told as `repeats` tells: each entry and each redirect fills the same.
void FillSpeciLimit(const tagAudParam& param, tagZorAbilityOption& option, LogRepeats& repeats);

}  // namespace veltro
