#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace veltro {

struct ClampedMeans {
  uint32_t a = 0;
  uint32_t b = 0;
  bool operator==(const ClampedMeans&) const = default;
};

// The mean of each array's non-zero entries (0 without any), clamped to 5..50. Nothing when both are all zero.
std::optional<ClampedMeans> AverageNonZeroClamped(std::span<const uint32_t> a, std::span<const uint32_t> b);

}  // namespace veltro
