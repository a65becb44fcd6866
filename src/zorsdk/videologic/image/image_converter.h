#pragma once

#include <array>
#include <cstdint>

#include "zorsdk/videologic/image/conversion_routines.h"
#include "zorsdk/videologic/image/image_format.h"
#include "zorsdk/videologic/image/image_size.h"
#include "zorsdk/videologic/image/plane_scaler.h"

namespace veltro {

// Scales and converts tightly packed frames, keeping its tables from one frame to the next. It has no lock: one call at
// a time. An operation that answers false has written nothing.
class ImageConverter {
 public:
  // Any other mode converts every pair.
  static constexpr int32_t kModeNoConversion = 5;
  static constexpr int32_t kModeRgb565Only = 7;

  // Scales with the fastest variant that the processor runs, and converts every pair.
  ImageConverter() : ImageConverter(SupportedScalerVariants().back()) {}
  explicit ImageConverter(const ScalerVariant& variant) : variant_(variant) {}
  explicit ImageConverter(int32_t mode) : variant_(kPlainScaler), mode_(mode) {}
  ImageConverter(const ImageConverter&) = delete;
  ImageConverter& operator=(const ImageConverter&) = delete;

  void SetMode(int32_t mode) { mode_ = mode; }

  // Bilinear, I420 to I420. False for a null buffer or a size that is not ImageSize::Scalable().
  bool ScaleI420(const uint8_t* src, int src_width, int src_height, uint8_t* dst, int dst_width, int dst_height);
  bool Scale(const uint8_t* src, int src_width, int src_height, uint8_t* dst, int dst_width, int dst_height) {
    return ScaleI420(src, src_width, src_height, dst, dst_width, dst_height);
  }
  bool ScaleI420Bicubic(const uint8_t* src, int src_width, int src_height, uint8_t* dst, int dst_width, int dst_height);

  // Prepares slot 0 or 1 for scaling single planes with their pixel centres aligned.
  bool BuildCentreTables(int slot, int src_width, int src_height, int dst_width, int dst_height);
  // False unless the slot was built for this destination size and for a source that fits the stride and the rows.
  bool ScalePlaneByTables(const uint8_t* src, int src_stride, int src_rows, uint8_t* dst, int dst_width, int dst_height,
                          int slot);

  // Copies a frame whose format and size stay, or converts and scales I420 to I420 or RGB565, NV12 to I420, or bordered
  // I420 to RGB565. A pair that the mode switches off answers true and writes nothing.
  bool Convert(const uint8_t* src, int src_width, int src_height, int src_size, int32_t src_format, uint8_t* dst,
               int dst_width, int dst_height, int dst_capacity, int32_t dst_format);
  // The one pair that Convert does not offer.
  bool ConvertBorderedToI420(const uint8_t* src, int src_width, int src_height, uint8_t* dst, int dst_width,
                             int dst_height);

 private:
  struct FrameScaler {
    explicit FrameScaler(ScaleFilter filter) : luma(filter), chroma(filter) {}
    PlaneScaler luma;
    PlaneScaler chroma;
  };

  bool ScaleFrame(FrameScaler& scaler, const uint8_t* src, ImageSize from, uint8_t* dst, ImageSize to);
  bool Dispatch(ConversionRoutine routine, const uint8_t* src, ImageSize from, int32_t src_format, uint8_t* dst,
                ImageSize to);
  PlaneScaler* CentreSlot(int slot);

  const ScalerVariant& variant_;
  int32_t mode_ = 0;
  FrameScaler bilinear_{ScaleFilter::kBilinear};
  FrameScaler bicubic_{ScaleFilter::kBicubic};
  std::array<PlaneScaler, 2> centred_{PlaneScaler(ScaleFilter::kCentred), PlaneScaler(ScaleFilter::kCentred)};
  ConversionMap i420_map_{AxisMapping::kInnerCorners};
  ConversionMap nv12_map_{AxisMapping::kOrigin};
};

}  // namespace veltro
