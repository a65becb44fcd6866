#pragma once

#include <cstdint>
#include <vector>

#include "zorsdk/videologic/image/filter_axis.h"
#include "zorsdk/videologic/image/image_size.h"
#include "zorsdk/videologic/image/scaler_variant.h"

namespace veltro {

// Scales planes of one geometry in two passes: across each source row that is needed, then down. One call at a time.
class PlaneScaler {
 public:
  explicit PlaneScaler(ScaleFilter filter) : filter_(filter) {}

  // Builds the tables, unless they are for these sizes already. Both sizes are InRange().
  void Prepare(ImageSize source, ImageSize destination);

  // The destination is tightly packed.
  void Run(const ScalerVariant& variant, const uint8_t* source, int source_stride, uint8_t* destination);

  ImageSize source() const { return source_; }
  ImageSize destination() const { return destination_; }

 private:
  void Across(const ScalerVariant::Passes& passes, const uint8_t* row, uint8_t* destination) const;

  ScaleFilter filter_;
  ImageSize source_;
  ImageSize destination_;
  FilterAxis columns_;
  FilterAxis rows_;
  // The first pass's result. Only the rows under the taps are kept, so it stays in the first-level cache.
  std::vector<uint8_t> work_plane_;
};

}  // namespace veltro
