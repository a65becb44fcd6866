#include "zorsdk/videologic/image/sample_positions.h"

// Every rounding to single precision below is deliberate: it decides the fractions, and so the pixels.

namespace veltro {
namespace {

// Keeps a position that falls exactly on a sample from truncating to the one before it.
constexpr double kBias = 0.0001;

float Ratio(int numerator, int denominator) { return static_cast<float>(static_cast<double>(numerator) / denominator); }

double Place(AxisMapping mapping, int source, int destination, double x) {
  switch (mapping) {
    case AxisMapping::kCorners:
      if (source == 1 || destination == 1) return 0;
      return static_cast<float>(x / CornerScale(source, destination) + kBias);
    case AxisMapping::kCentres:
      return static_cast<float>((x + 0.5) / Ratio(destination, source) - 0.5 + kBias);
    case AxisMapping::kInnerCorners:
      return x * Ratio(source - 1, destination);
    case AxisMapping::kOrigin:
      return x * Ratio(source, destination);
  }
  return 0;
}

}  // namespace

float CornerScale(int source, int destination) { return Ratio(destination - 1, source - 1); }

std::vector<SamplePosition> BuildSamplePositions(AxisMapping mapping, int source, int destination) {
  std::vector<SamplePosition> positions(destination);
  for (int x = 0; x < destination; ++x) {
    const double place = Place(mapping, source, destination, x);
    const int index = static_cast<int>(place);
    positions[x] = {index, static_cast<int>(static_cast<float>(place - index) * kOneSample)};
  }
  return positions;
}

}  // namespace veltro
