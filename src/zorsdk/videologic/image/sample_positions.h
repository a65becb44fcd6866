#pragma once

#include <vector>

namespace veltro {

inline constexpr int kFractionBits = 10;
inline constexpr int kOneSample = 1 << kFractionBits;

// Where a destination sample lies on the source axis: `fraction` 1024ths of a sample past `index`.
struct SamplePosition {
  int index = 0;
  int fraction = 0;
  bool operator==(const SamplePosition&) const = default;
};

// How destination sample x of D is placed among S source samples.
enum class AxisMapping {
  kCorners,       // x (S - 1) / (D - 1): first on first, last on last
  kCentres,       // (x + 1/2) S / D - 1/2: the first fractions of an enlargement are negative
  kInnerCorners,  // x (S - 1) / D
  kOrigin,        // x S / D
};

// (D - 1) / (S - 1), the scale of kCorners. Both sizes are at least 2.
float CornerScale(int source, int destination);

// One position for each destination sample. A position may lie on or past the last source sample.
std::vector<SamplePosition> BuildSamplePositions(AxisMapping mapping, int source, int destination);

}  // namespace veltro
