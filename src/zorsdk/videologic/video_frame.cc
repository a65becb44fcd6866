/*
 * Works out how many bytes a picture of a given format and size takes, and uses that to turn down
 * frames whose data is too short.
 */
#include "zorsdk/videologic/video_frame.h"

#include <algorithm>

#include "avox/avox.h"

namespace veltro {

std::optional<size_t> FrameBytes(uint32_t format, tagSIZE size) {
  // Checked before the casts below, as a negative side would become a huge size_t.
  if (std::min(size.cx, size.cy) <= 0 || std::max(size.cx, size.cy) > kMaxVideoFrameSide) return std::nullopt;
  const auto width = static_cast<size_t>(size.cx);
  const auto height = static_cast<size_t>(size.cy);
  const size_t chroma_width = (width + 1) / 2;
  switch (format) {
    case kFrameRGB24:
      return width * height * 3;
    case kFrameRGB32:
      return width * height * 4;
    case kFrameI420:
    case kFrameYV12:
    case kFrameNV12:
      // A 5 x 3 picture has 15 bytes of luma and twice 3 x 2 of chroma, together 27.
      return width * height + 2 * chroma_width * ((height + 1) / 2);
    case kFrameYUY2:
    case kFrameUYVY:
    case kFrameYUYV:
      // Two pixels share four bytes: a row of 5 counts as 3 pairs and takes 12 bytes.
      return chroma_width * height * 4;
    default:
      return std::nullopt;
  }
}

bool tagVideoFrame::IsComplete() const {
  const auto bytes = FrameBytes(format, size);
  return bytes && data.data() && data.size() >= *bytes;
}

std::optional<uint32_t> EngineColorOf(uint32_t format) {
  if (format == kFrameI420) return kAvoxColorI420;
  if (format == kFrameNV12) return kAvoxColorNV12;
  if (format == kFrameRGB32) return kAvoxColorRGB32;
  return std::nullopt;
}

std::optional<tagVideoFrame> DecodedFrame(uint32_t color, ByteSpan data, uint32_t width, uint32_t height) {
  if (color != kAvoxColorI420 && color != kAvoxColorNV12) return std::nullopt;
  const tagVideoFrame frame{data, SizeOf(width, height), color == kAvoxColorI420 ? kFrameI420 : kFrameNV12};
  return frame.IsComplete() ? std::optional(frame) : std::nullopt;
}

}  // namespace veltro
