/*
 * Checks the arguments of each operation and passes the work on to plane scalers or conversion
 * routines. Scaling runs three planes through a pair of PlaneScalers, while conversion looks up a
 * routine by format pair and hands it a prepared map. Scalers and maps keep their tables between
 * calls and rebuild them when the sizes change, so a steady stream of equal frames pays for them
 * once. Slots for single planes differ: their tables are built by a separate call that has to come
 * first.
 */
#include "zorsdk/videologic/image/image_converter.h"

#include <cstring>

namespace veltro {
namespace {

constexpr struct {
  int32_t source;
  int32_t destination;
  ConversionRoutine routine;
} kPairs[] = {
    {kImageI420, kImageI420, ConvertI420Frame},
    {kImageI420, kImageRgb565, ConvertI420ToRgb565Frame},
    {kImageNv12, kImageI420, ConvertNv12Frame},
    {kImageBorderedI420, kImageRgb565, ConvertI420ToRgb565Frame},
};

ConversionRoutine RoutineInMode(ConversionRoutine routine, int32_t mode) {
  if (mode == ImageConverter::kModeNoConversion) return NoConversion;
  // Compares the routine, not the formats, so RGB565 output from plain and from bordered I420 both
  // stay on.
  if (mode == ImageConverter::kModeRgb565Only && routine != ConvertI420ToRgb565Frame) return NoConversion;
  return routine;
}

}  // namespace

bool ImageConverter::ScaleI420(const uint8_t* src, int src_width, int src_height, uint8_t* dst, int dst_width,
                               int dst_height) {
  return ScaleFrame(bilinear_, src, {src_width, src_height}, dst, {dst_width, dst_height});
}

bool ImageConverter::ScaleI420Bicubic(const uint8_t* src, int src_width, int src_height, uint8_t* dst, int dst_width,
                                      int dst_height) {
  return ScaleFrame(bicubic_, src, {src_width, src_height}, dst, {dst_width, dst_height});
}

bool ImageConverter::ScaleFrame(FrameScaler& scaler, const uint8_t* src, ImageSize from, uint8_t* dst, ImageSize to) {
  // Even dimensions matter here: they make the halved chroma sizes exact and at least 1.
  if (!src || !dst || !from.Scalable() || !to.Scalable()) return false;
  scaler.luma.Prepare(from, to);
  scaler.chroma.Prepare(from.Halved(), to.Halved());
  // Chroma appears twice because Cb and Cr have the same size and share one set of tables. From
  // 640x480 to 320x240 the source moves on by 307200 and then 76800 bytes, the destination by
  // 76800 and then 19200.
  for (PlaneScaler* plane : {&scaler.luma, &scaler.chroma, &scaler.chroma}) {
    plane->Run(variant_, src, plane->source().width, dst);
    src += plane->source().Area();
    dst += plane->destination().Area();
  }
  return true;
}

PlaneScaler* ImageConverter::CentreSlot(int slot) {
  // The cast turns a negative slot into a huge number, so one comparison rejects both ends.
  return static_cast<size_t>(slot) < centred_.size() ? &centred_[slot] : nullptr;
}

bool ImageConverter::BuildCentreTables(int slot, int src_width, int src_height, int dst_width, int dst_height) {
  const ImageSize from{src_width, src_height}, to{dst_width, dst_height};
  PlaneScaler* scaler = CentreSlot(slot);
  // Asks for InRange() and not Scalable(), since a single plane may have odd dimensions.
  if (!scaler || !from.InRange() || !to.InRange()) return false;
  scaler->Prepare(from, to);
  return true;
}

bool ImageConverter::ScalePlaneByTables(const uint8_t* src, int src_stride, int src_rows, uint8_t* dst, int dst_width,
                                        int dst_height, int slot) {
  const ImageSize to{dst_width, dst_height};
  PlaneScaler* scaler = CentreSlot(slot);
  // A slot that was never built has the destination 0x0, which no size in range equals, so this
  // comparison turns it away as well.
  if (!scaler || !src || !dst || !to.InRange() || to != scaler->destination()) return false;
  if (src_stride < scaler->source().width || src_rows < scaler->source().height) return false;
  scaler->Run(variant_, src, src_stride, dst);
  return true;
}

bool ImageConverter::Convert(const uint8_t* src, int src_width, int src_height, int src_size, int32_t src_format,
                             uint8_t* dst, int dst_width, int dst_height, int dst_capacity, int32_t dst_format) {
  const ImageSize from{src_width, src_height}, to{dst_width, dst_height};
  if (!src || !dst || !from.InRange() || !to.InRange()) return false;
  // The source size has to match exactly, while the destination may have room to spare.
  if (!CheckImageSize(src_width, src_height, src_size, src_format, true) ||
      !CheckImageSize(dst_width, dst_height, dst_capacity, dst_format, false)) {
    return false;
  }
  // Comes before the mode is looked at, so equal frames are copied in every mode, odd sizes
  // included. memmove allows the two buffers to overlap.
  if (src_format == dst_format && from == to) {
    std::memmove(dst, src, src_size);
    return true;
  }
  for (const auto& pair : kPairs) {
    if (pair.source == src_format && pair.destination == dst_format) {
      return Dispatch(pair.routine, src, from, src_format, dst, to);
    }
  }
  return false;
}

bool ImageConverter::ConvertBorderedToI420(const uint8_t* src, int src_width, int src_height, uint8_t* dst,
                                           int dst_width, int dst_height) {
  // Takes no buffer sizes: src has to hold the whole frame, 64 samples wider and higher than the
  // stated picture.
  return Dispatch(ConvertI420Frame, src, {src_width, src_height}, kImageBorderedI420, dst, {dst_width, dst_height});
}

bool ImageConverter::Dispatch(ConversionRoutine routine, const uint8_t* src, ImageSize from, int32_t src_format,
                              uint8_t* dst, ImageSize to) {
  if (!src || !dst || !from.Scalable() || !to.Scalable()) return false;
  // The two maps align samples differently, and keeping both spares a rebuild when the source
  // format alternates.
  ConversionMap& map = src_format == kImageNv12 ? nv12_map_ : i420_map_;
  map.Prepare(from, to);
  // The result is true even when the mode has put NoConversion in place of the routine.
  RoutineInMode(routine, mode_)(src, src_format == kImageBorderedI420, dst, map);
  return true;
}

}  // namespace veltro
