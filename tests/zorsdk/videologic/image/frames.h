#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "zorsdk/videologic/image/image_converter.h"

namespace veltro::test {

// Frames are allocated at their exact size, so the address sanitizer sees any access past them.
using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kUnwritten = 0xEE;

inline int I420Bytes(ImageSize size) { return size.Area() * 3 / 2; }

inline Bytes Noise(size_t count) {
  std::minstd_rand random(count);
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() >> 8);
  return bytes;
}

inline Bytes Slice(const Bytes& bytes, size_t start, size_t count) {
  return {bytes.begin() + start, bytes.begin() + start + count};
}

}  // namespace veltro::test
