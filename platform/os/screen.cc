#include "os/screen.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "os/x_display.h"

namespace veltro::os {
namespace {

constexpr int kMinDpi = 48;
constexpr int kMaxDpi = 960;

// The desktop's setting. The monitor's millimetres are no guide: most servers make them up.
int ReadDpi(XDisplay& display) {
  constexpr std::string_view kKey = "\nXft.dpi:";
  constexpr uint32_t kMaxWords = 1 << 16;
  const auto reply = display.Await<xcb_get_property_reply_t>(xcb_get_property(
      display.get(), 0, display.screen().root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kMaxWords));
  if (!reply) return kPlainDpi;

  std::string resources = "\n";
  resources.append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                   xcb_get_property_value_length(reply.get()));
  const size_t key = resources.find(kKey);
  if (key == std::string::npos) return kPlainDpi;
  const long dpi = std::strtol(resources.c_str() + key + kKey.size(), nullptr, 10);
  return dpi >= kMinDpi && dpi <= kMaxDpi ? static_cast<int>(dpi) : kPlainDpi;
}

}  // namespace

ScreenMetrics GetScreenMetrics() {
  XDisplay display;
  if (!display) return {};
  const xcb_screen_t screen = display.screen();
  const int dpi = ReadDpi(display);
  const auto units = [dpi](int pixels) { return dpi == kLargeTextDpi ? pixels : (pixels * kPlainDpi + dpi - 1) / dpi; };
  return {units(screen.width_in_pixels), units(screen.height_in_pixels), dpi};
}

}  // namespace veltro::os
