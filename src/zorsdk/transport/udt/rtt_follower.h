#pragma once

#include <cstdint>

namespace veltro {

// Moves a waiting time (ms) after a round-trip sample: at once to well above a sample that comes close to it, and
// slowly down towards `resting` otherwise.
constexpr uint32_t FollowRoundTrip(uint32_t wait, uint32_t sample, uint32_t resting) {
  if (sample > wait - 50) return sample + 100;
  return wait > resting ? wait - 20 : wait;
}

}  // namespace veltro
