#pragma once

#include <veltro/av/camera.h>

#include <cstdint>
#include <optional>
#include <string>

#include "keel/text.h"

namespace veltro {

// The text of a capture event that is meant for the log.
inline std::optional<std::string> CaptureLogText(uint32_t event, uint32_t p1, uint32_t p2, uintptr_t p3) {
  if (event != kCaptureEventLog || p1 != 0 || p2 != 0 || p3 == 0) return std::nullopt;
  return bi_utf162utf8(reinterpret_cast<const char16_t*>(p3));  // NOLINT(performance-no-int-to-ptr): it is one
}

}  // namespace veltro
