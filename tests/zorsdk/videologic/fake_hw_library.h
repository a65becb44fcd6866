#pragma once

#include "zorsdk/videologic/hw_library.h"

namespace veltro::test {

// What the fake helper library answers, and what it has seen.
struct FakeHardware {
  static constexpr uint8_t kShade = 0x5A;  // of every processed picture

  uint32_t cards = 1;
  uint32_t version = 0x00010006;
  uint32_t codecs = 1;
  bool creates = true;
  bool initialises = true;
  bool processes = true;

  int live_processors = 0;
  hw::tagHwSurfaceInfo source;
  hw::tagHwSurfaceInfo target;
  hw::tagHwProcParam param;
};

extern "C" FakeHardware* fake_hardware();

}  // namespace veltro::test
