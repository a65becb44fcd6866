#pragma once

#include <veltro/av/frame.h>

#include <array>
#include <optional>
#include <span>

#include "zorsdk/videologic/image/image_converter.h"
#include "zorsdk/videologic/video_frame.h"

namespace veltro {

// Two buffers used in turn, so that each step of a conversion can read the result of the step before. They only grow.
class CDoubleBuffer {
 public:
  // Room for a frame of a valid format and size, until the call after next.
  std::span<uint8_t> GetBuffer(uint32_t format, tagSIZE size);

 private:
  std::array<CBIBuffer, 2> buffers_;
};

// Whether a frame of the size `from` has to be scaled for someone who wants `wanted`.
constexpr bool SizeDiffers(tagSIZE from, tagSIZE wanted) { return wanted.cx > 0 && wanted.cy > 0 && wanted != from; }

// Brings frames to a wanted format and size, copying only where it converts. One call at a time.
class CFrameAdapter {
 public:
  // The frame in RGB24 or else I420, with data of exactly its length: the source's own, or valid until the next call.
  // Empty when the frame is not complete, or cannot be scaled from its size or to the wanted one.
  std::optional<tagVideoFrame> Adapt(tagVideoFrame frame, tagSIZE wanted, bool rgb24);

  // A complete frame in kFrameI420 or kFrameRGB24. One that has the format already is handed back, or with `force`
  // copied.
  tagVideoFrame ConvertFrame(const tagVideoFrame& frame, uint32_t format, bool force = false);

  CDoubleBuffer& buffers() { return buffers_; }

 private:
  std::optional<tagVideoFrame> Scale(const tagVideoFrame& frame, tagSIZE size);

  CDoubleBuffer buffers_;
  ImageConverter converter_;
};

// IZorVideoLogic::ConvertFormatAndScale.
int32_t ConvertClientFrame(CFrameAdapter& adapter, av::VideoFrame& target, const av::VideoFrame& source);

}  // namespace veltro
