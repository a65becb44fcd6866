#include <algorithm>

#include "zorsdk/videologic/image/sample_positions.h"
#include "zorsdk/videologic/image/scaler_variant.h"

namespace veltro {
namespace {

uint8_t Saturate(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

uint8_t Linear(int a, int b, int fraction) {
  return Saturate((a * (kOneSample - fraction) + b * fraction) >> kFractionBits);
}

uint8_t Cubic(int a, int b, int c, int d, const std::array<int16_t, kMaxTaps>& w) {
  return Saturate((a * w[0] + b * w[1] + c * w[2] + d * w[3]) >> kCubicBits);
}

void LinearAcross(const FilterAxis& axis, const uint8_t* source, uint8_t* destination) {
  for (int x = 0, size = axis.size(); x < size; ++x) {
    const uint8_t* p = source + axis.first[x];
    destination[x] = Linear(p[0], p[1], axis.fractions[x]);
  }
}

void LinearDown(const FilterAxis& axis, int y, const TapRows& rows, uint8_t* destination, int width) {
  const int fraction = axis.fractions[y];
  for (int x = 0; x < width; ++x) destination[x] = Linear(rows[0][x], rows[1][x], fraction);
}

void CubicAcross(const FilterAxis& axis, const uint8_t* source, uint8_t* destination) {
  for (int x = 0, size = axis.size(); x < size; ++x) {
    const uint8_t* p = source + axis.first[x];
    destination[x] = Cubic(p[0], p[1], p[2], p[3], axis.weights[x]);
  }
}

void CubicDown(const FilterAxis& axis, int y, const TapRows& rows, uint8_t* destination, int width) {
  const auto weights = axis.weights[y];
  for (int x = 0; x < width; ++x) destination[x] = Cubic(rows[0][x], rows[1][x], rows[2][x], rows[3][x], weights);
}

}  // namespace

constexpr ScalerVariant kPlainScaler{"plain", {LinearAcross, LinearDown}, {CubicAcross, CubicDown}};

}  // namespace veltro
