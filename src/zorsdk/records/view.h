#pragma once

#include <cstdint>

namespace veltro {

// A request for one member's video. The height comes before the width, here as on the wire.
struct tagZorView {
  uint64_t u64Uin = 0;
  uint16_t wHeight = 0;
  uint16_t wWidth = 0;
  uint8_t cViewValue = 0;
  uint32_t dwViewValue = 0;

  bool operator==(const tagZorView&) const = default;
};

}  // namespace veltro
