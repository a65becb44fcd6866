#include "zorsdk/videologic/qos/screen_size.h"

#include <algorithm>

namespace veltro {

ScreenSize GetScreenEncodeSize(const os::ScreenMetrics& screen) {
  constexpr int kNormalDpi = 96;
  constexpr int kLargeTextDpi = 120;  // such a desktop is not scaled
  const int dpi = screen.dpi == kLargeTextDpi ? kNormalDpi : screen.dpi;
  const auto pixels = [dpi](int64_t units, int64_t most) {
    return static_cast<uint32_t>(std::min(units * dpi / kNormalDpi, most));
  };
  return {pixels(screen.width, 1920) / 16 * 16, pixels(screen.height, 1440) / 2 * 2};
}

}  // namespace veltro
