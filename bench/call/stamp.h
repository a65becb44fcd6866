/*
 * Stamp writes a 32-bit time as dark and bright squares along the top of the luma plane, lowest
 * bit at the left, and AgeOfStamp reads it back. The picture must be at least 32 * 16 = 512 wide
 * and 16 high.
 */
#pragma once

// The time, painted into an I420 picture in squares coarse enough to survive a codec.

#include <veltro/av/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "bench/measure.h"

namespace veltro::bench {

inline constexpr uint32_t kStampBits = 32;
inline constexpr uint32_t kStampSquare = 16;

// In microseconds; it wraps.
inline uint32_t StampTime() {
  return static_cast<uint32_t>(Clock::now().time_since_epoch() / std::chrono::microseconds(1));
}

inline void Stamp(av::VideoFrame& picture) {
  const uint32_t time = StampTime();
  for (uint32_t row = 0; row < kStampSquare; ++row) {
    for (uint32_t bit = 0; bit < kStampBits; ++bit) {
      std::fill_n(picture.data + row * picture.desc.width + bit * kStampSquare, kStampSquare,
                  time >> bit & 1 ? 224 : 32);
    }
  }
}

inline Seconds AgeOfStamp(const av::VideoFrame& picture) {
  // Row 8, column 8: the middle of the first square, farthest from edges that a codec blurs.
  const uint8_t* const centres = picture.data + kStampSquare / 2 * (picture.desc.width + 1);
  uint32_t time = 0;
  for (uint32_t bit = 0; bit < kStampBits; ++bit) time |= uint32_t{centres[bit * kStampSquare] > 128} << bit;
  // Unsigned subtraction survives the wrap: 5 - 4294967290 gives 11 microseconds.
  return std::chrono::microseconds(StampTime() - time);
}

}  // namespace veltro::bench
