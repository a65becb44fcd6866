#pragma once

#include <algorithm>
#include <cstdint>

#include "zorsdk/videologic/qos/screen_size.h"

namespace veltro {

enum ESubEncodeMode : uint32_t {
  kSubEncodeHD = 1,
  kSubEncodeStandard = 2,
  kSubEncodeFixedSize = 3,  // the size also holds against the server's pushes
};

// What is asked of a second stream or a shared screen. 0 leaves a value as it is.
struct tagSubEncodeParam {
  uint32_t nWidth = 0;
  uint32_t nHeight = 0;
  uint32_t nFPS = 0;
  uint32_t eMode = 0;
  bool operator==(const tagSubEncodeParam&) const = default;
};

inline constexpr tagSubEncodeParam kHDEncodeRequest{1920, 1200, 5, kSubEncodeHD};
inline constexpr tagSubEncodeParam kStandardEncodeRequest{960, 720, 10, kSubEncodeStandard};

constexpr tagSubEncodeParam WholeScreen(ScreenSize screen) { return {screen.width, screen.height, 5, kSubEncodeHD}; }

// Takes over the rate and the size that `request` names, the size bounded by the screen's.
constexpr void ApplyRateAndSize(const tagSubEncodeParam& request, ScreenSize screen, tagSubEncodeParam& kept) {
  if (request.nFPS != 0) kept.nFPS = request.nFPS;
  if (request.nWidth != 0) kept.nWidth = (std::min(request.nWidth, screen.width) + 15) / 16 * 16;
  if (request.nHeight != 0) kept.nHeight = std::min(request.nHeight, screen.height);
}

}  // namespace veltro
