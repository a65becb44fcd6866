#pragma once

#include <cstdint>

namespace veltro {

// Extends one sender's 16-bit millisecond timestamps to 32 bits, also when packets cross the wrap out of order.
class TimestampExtender {
 public:
  uint32_t Extend(uint16_t timestamp) {
    if (just_wrapped_) {
      just_wrapped_ = timestamp <= kEarly || timestamp >= kLate;
    } else if (last_ > kLate && timestamp < kEarly) {
      just_wrapped_ = true;
      base_ += kLap;
    }
    last_ = timestamp;
    const bool from_previous_lap = just_wrapped_ && timestamp > kLate;
    return base_ + timestamp - (from_previous_lap ? kLap : 0);
  }

 private:
  static constexpr uint32_t kLap = 0x10000;
  static constexpr uint16_t kEarly = 10000;
  static constexpr uint16_t kLate = 50000;

  uint32_t base_ = 0;
  uint16_t last_ = 0;
  bool just_wrapped_ = false;
};

}  // namespace veltro
