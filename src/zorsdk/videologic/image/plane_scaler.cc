/*
 * Scales one plane in two passes, first across the rows and then down the columns, skipping a pass
 * whose dimension does not change. Prepare builds the filter axes and has to come before Run,
 * which reads its sizes from them.
 */
#include "zorsdk/videologic/image/plane_scaler.h"

#include <algorithm>
#include <cstring>

namespace veltro {

void PlaneScaler::Prepare(ImageSize source, ImageSize destination) {
  if (source == source_ && destination == destination_) return;
  columns_ = FilterAxis(filter_, source.width, destination.width);
  rows_ = FilterAxis(filter_, source.height, destination.height);
  work_plane_.resize(kMaxTaps * destination.width);
  source_ = source;
  destination_ = destination;
}

void PlaneScaler::Across(const ScalerVariant::Passes& passes, const uint8_t* row, uint8_t* destination) const {
  if (source_.width == destination_.width) {
    std::memcpy(destination, row, source_.width);
  } else if (source_.width < columns_.taps) {
    // The pass reads all taps, which would run past such a short row. The padding carries no
    // weight, so its value does not matter.
    uint8_t padded[kMaxTaps] = {};
    std::memcpy(padded, row, source_.width);
    passes.across(columns_, padded, destination);
  } else {
    passes.across(columns_, row, destination);
  }
}

void PlaneScaler::Run(const ScalerVariant& variant, const uint8_t* source, int source_stride, uint8_t* destination) {
  const ScalerVariant::Passes& passes = columns_.cubic() ? variant.cubic : variant.linear;
  const ptrdiff_t width = destination_.width;
  const auto source_row = [&](ptrdiff_t y) { return source + y * source_stride; };

  if (source_.height == destination_.height) {
    for (int y = 0; y < source_.height; ++y) Across(passes, source_row(y), destination + y * width);
    return;
  }

  // Row y lives in slot y % 4, so the up to four consecutive rows of one output never displace
  // each other, and neighbouring outputs reuse them. The record is local, so no row survives into
  // the next frame.
  int held[kMaxTaps] = {-1, -1, -1, -1};
  const auto filtered_row = [&](int y) -> const uint8_t* {
    if (source_.width == destination_.width) return source_row(y);
    const int slot = y % kMaxTaps;
    uint8_t* row = work_plane_.data() + slot * width;
    if (held[slot] != y) Across(passes, source_row(y), row);
    held[slot] = y;
    return row;
  };

  for (int y = 0; y < destination_.height; ++y) {
    TapRows taps{};
    for (int tap = 0; tap < rows_.taps; ++tap) {
      // Matters for a source with fewer rows than taps; the repeated row has no weight.
      taps[tap] = filtered_row(std::min(rows_.first[y] + tap, source_.height - 1));
    }
    passes.down(rows_, y, taps, destination + y * width, destination_.width);
  }
}

}  // namespace veltro
