#pragma once

#include <cstdint>
#include <vector>

#include "zorsdk/videologic/image/image_size.h"
#include "zorsdk/videologic/image/sample_positions.h"

namespace veltro {

// Where each destination row and column lies in the source. Chroma sample (r, c) takes the position of luma (r, c).
class ConversionMap {
 public:
  explicit ConversionMap(AxisMapping mapping) : mapping_(mapping) {}

  // Builds the map, unless it is for these sizes already.
  void Prepare(ImageSize source, ImageSize destination);

  ImageSize source() const { return source_; }
  ImageSize destination() const { return destination_; }
  SamplePosition row(int y) const { return rows_[y]; }
  SamplePosition column(int x) const { return columns_[x]; }

 private:
  AxisMapping mapping_;
  ImageSize source_;
  ImageSize destination_;
  std::vector<SamplePosition> rows_;
  std::vector<SamplePosition> columns_;
};

// Converts one frame between the sizes of `map`, which are Scalable(); nothing is checked.
using ConversionRoutine = void (*)(const uint8_t* source, bool bordered, uint8_t* destination,
                                   const ConversionMap& map);

// These two centre the picture instead of scaling it when either dimension changes by 16 or less.
void ConvertI420Frame(const uint8_t* source, bool bordered, uint8_t* destination, const ConversionMap& map);
void ConvertI420ToRgb565Frame(const uint8_t* source, bool bordered, uint8_t* destination, const ConversionMap& map);

void ConvertNv12Frame(const uint8_t* source, bool bordered, uint8_t* destination, const ConversionMap& map);
void NoConversion(const uint8_t* source, bool bordered, uint8_t* destination, const ConversionMap& map);

}  // namespace veltro
