#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace veltro {

// What one video codec can do here; the fields are VideoCodecLimit's value1 to value8. An unused entry is all 0.
struct tagVideoCodecLimit {
  uint32_t dwCodecType = 0;
  uint32_t dwCanEncode = 0;
  uint32_t dwCanDecode = 0;
  uint32_t dwMaxWidth = 0;
  uint32_t dwMaxHeight = 0;
  uint32_t dwMaxFps = 0;
  uint32_t dwMaxBitrate = 0;  // kbit/s
  uint32_t dwHardware = 0;

  bool operator==(const tagVideoCodecLimit&) const = default;
};

using VideoCodecLimits = std::array<tagVideoCodecLimit, 10>;

// The comments give the CPULimit field in which a value is sent.
struct tagCPULimit {
  uint32_t dwFrequency = 0;  // value2, MHz
  uint64_t u64Memory = 0;    // id4, bytes
  uint32_t dwCores = 0;      // value3
  uint64_t u64Features = 0;  // id5: bit 0 SSE2, bit 1 AVX2, bit 2 NEON
  uint32_t dwFamily = 0;     // value6
  uint32_t dwModel = 0;      // value7
  std::string strName;       // text1

  bool operator==(const tagCPULimit&) const = default;
};

struct tagClientAbility {
  VideoCodecLimits arCodecLimits{};
  tagCPULimit oCPULimit;
  std::vector<uint8_t> bufAudioCapability;
  std::vector<uint8_t> bufVideoCapability;  // empty: arCodecLimits says it all

  bool operator==(const tagClientAbility&) const = default;
};

}  // namespace veltro
