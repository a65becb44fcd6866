#pragma once

#include <veltro/av/camera.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "keel/pack.h"

namespace veltro {

// Frames are tightly packed, top row first; the chroma of an odd size is rounded up.
enum FrameFormat : uint32_t {
  kFrameRGB24 = 1,
  kFrameI420 = 2,
  kFrameYV12 = 3,
  kFrameYUY2 = 4,
  kFrameUYVY = 5,
  kFrameYUYV = 6,
  kFrameRGB32 = 8,
  kFrameNV12 = 9,
};

// No frame is wider or higher, so that the length of any frame fits 32 bits.
inline constexpr int32_t kMaxVideoFrameSide = 16384;

// Empty for an unknown format, and for a size that is not positive or too large.
std::optional<size_t> FrameBytes(uint32_t format, tagSIZE size);

// A picture whose bytes belong to somebody else.
struct tagVideoFrame {
  ByteSpan data;
  tagSIZE size;
  uint32_t format = 0;

  // Whether the bytes are there that the format and the size call for.
  bool IsComplete() const;
};

// Between frame formats and the media engine's colour codes.
std::optional<uint32_t> EngineColorOf(uint32_t format);
// Empty unless the colour is I420 or NV12 and the frame is complete.
std::optional<tagVideoFrame> DecodedFrame(uint32_t color, ByteSpan data, uint32_t width, uint32_t height);

// A side that does not fit comes out negative, and so fails every check.
constexpr tagSIZE SizeOf(uint32_t width, uint32_t height) {
  return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

}  // namespace veltro
