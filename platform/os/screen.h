#pragma once

namespace veltro::os {

inline constexpr int kPlainDpi = 96;
inline constexpr int kLargeTextDpi = 120;

// The size is in the units in which the desktop is laid out: width * dpi / kPlainDpi is the width in pixels. A desktop
// at kLargeTextDpi only enlarges its text, so there the units are pixels.
struct ScreenMetrics {
  int width = 0;
  int height = 0;
  int dpi = kPlainDpi;

  bool operator==(const ScreenMetrics&) const = default;
};

// Asks the X display that the environment names. Without one the size is 0 by 0, at 96 dpi. Any thread.
ScreenMetrics GetScreenMetrics();

}  // namespace veltro::os
