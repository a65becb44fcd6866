#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "zorsdk/videologic/image/filter_axis.h"

namespace veltro {

// The rows under the taps of one destination row.
using TapRows = std::array<const uint8_t*, kMaxTaps>;

// The inner loops of the scalers for one instruction set. Every variant gives the plain one's bytes.
struct ScalerVariant {
  struct Passes {
    // Writes axis.size() samples from one source row.
    void (*across)(const FilterAxis& axis, const uint8_t* source, uint8_t* destination);
    // Writes the `width` samples of destination row y.
    void (*down)(const FilterAxis& axis, int y, const TapRows& rows, uint8_t* destination, int width);
  };

  const char* name;
  Passes linear;
  Passes cubic;
};

extern const ScalerVariant kPlainScaler;

// The variants that this processor runs, from the plain one to the fastest.
std::span<const ScalerVariant> SupportedScalerVariants();

}  // namespace veltro
