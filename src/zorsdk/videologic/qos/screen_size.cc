/*
 * Derives the encode size from the screen's metrics: scaled to pixels, capped, then rounded down.
 */
#include "zorsdk/videologic/qos/screen_size.h"

#include <algorithm>

namespace veltro {

ScreenSize GetScreenEncodeSize(const os::ScreenMetrics& screen) {
  const int dpi = screen.dpi == os::kLargeTextDpi ? os::kPlainDpi : screen.dpi;
  const auto pixels = [dpi](int64_t units, int64_t most) {
    return static_cast<uint32_t>(std::min(units * dpi / os::kPlainDpi, most));
  };
  // At the plain dpi, 1366x768 gives 1360x768.
  return {pixels(screen.width, 1920) / 16 * 16, pixels(screen.height, 1440) / 2 * 2};
}

}  // namespace veltro
