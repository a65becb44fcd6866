/*
 * Averages two arrays separately, skipping zeros, and clamps each mean. For {0, 10, 20} and {0}
 * the means are 15 and 0, and the result is 15 and 5.
 */
#include "zorsdk/common/average.h"

#include <algorithm>

#include "keel/sample_stat.h"

namespace veltro {
namespace {

uint32_t MeanOfNonZero(std::span<const uint32_t> values) {
  CSampleStat samples;
  for (const uint32_t value : values) {
    if (value != 0) samples.AddSample(value);
  }
  return samples.GetValueAvg(1);
}

}  // namespace

std::optional<ClampedMeans> AverageNonZeroClamped(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const uint32_t mean_a = MeanOfNonZero(a);
  const uint32_t mean_b = MeanOfNonZero(b);
  // This has to precede the clamp, which would turn 0 into 5.
  if (mean_a == 0 && mean_b == 0) return std::nullopt;
  return ClampedMeans{std::clamp(mean_a, 5u, 50u), std::clamp(mean_b, 5u, 50u)};
}

}  // namespace veltro
