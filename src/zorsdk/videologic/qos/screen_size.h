#pragma once

#include <cstdint>

#include "os/screen.h"

namespace veltro {

struct ScreenSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ScreenSize&) const = default;
};

// The size at which the screen is encoded: its pixels, at most 1920x1440, the width a multiple of 16, the height even.
ScreenSize GetScreenEncodeSize(const os::ScreenMetrics& screen = os::GetScreenMetrics());

}  // namespace veltro
