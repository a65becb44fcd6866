#include "zorsdk/videologic/frame_adapter.h"

#include <veltro/av/error.h>

#include <algorithm>

#include "avox/frame_convert.h"
#include "zorsdk/videologic/video_log.h"

namespace veltro {
namespace {

struct Conversion {
  uint32_t from;
  uint32_t to;
  FrameConverter convert;
};

// Every format leads to I420, and I420 to RGB24.
constexpr Conversion kConversions[] = {
    {kFrameRGB24, kFrameI420, RGB24_I420},   {kFrameYV12, kFrameI420, YV12_I420},
    {kFrameYUY2, kFrameI420, YUY2_I420},     {kFrameUYVY, kFrameI420, UYVY_I420},
    {kFrameYUYV, kFrameI420, YUYV_I420},     {kFrameRGB32, kFrameI420, RGB32_I420},
    {kFrameNV12, kFrameI420, NV12_I420},     {kFrameI420, kFrameRGB24, I420_RGB24},
    {kFrameRGB32, kFrameRGB24, RGB32_RGB24},
};

bool IsScalable(tagSIZE size) { return ImageSize{size.cx, size.cy}.Scalable(); }

std::optional<uint32_t> FrameFormatOf(av::ColorFormat color) {
  if (color == av::COLOR_FORMAT_I420) return kFrameI420;
  if (color == av::COLOR_FORMAT_RGB24) return kFrameRGB24;
  return std::nullopt;
}

}  // namespace

std::span<uint8_t> CDoubleBuffer::GetBuffer(uint32_t format, tagSIZE size) {
  const size_t bytes = FrameBytes(format, size).value();
  std::swap(buffers_[0], buffers_[1]);
  if (buffers_[0].size() < bytes) buffers_[0].resize(bytes);
  return std::span(buffers_[0]).first(bytes);
}

std::optional<tagVideoFrame> CFrameAdapter::Adapt(tagVideoFrame frame, tagSIZE wanted, bool rgb24) {
  if (!frame.IsComplete()) return std::nullopt;
  frame.data = frame.data.first(*FrameBytes(frame.format, frame.size));
  if (SizeDiffers(frame.size, wanted)) {
    const auto scaled = Scale(frame, wanted);
    if (!scaled) return std::nullopt;
    frame = *scaled;
  }
  return ConvertFrame(frame, rgb24 ? kFrameRGB24 : kFrameI420);
}

tagVideoFrame CFrameAdapter::ConvertFrame(const tagVideoFrame& frame, uint32_t format, bool force) {
  if (frame.format == format) {
    if (!force) return frame;
    const std::span<uint8_t> copy = buffers_.GetBuffer(format, frame.size);
    std::copy_n(frame.data.begin(), copy.size(), copy.begin());
    return {copy, frame.size, format};
  }
  const auto direct = std::ranges::find_if(
      kConversions, [&](const Conversion& row) { return row.from == frame.format && row.to == format; });
  if (direct == std::end(kConversions)) return ConvertFrame(ConvertFrame(frame, kFrameI420), format);
  const std::span<uint8_t> converted = buffers_.GetBuffer(format, frame.size);
  direct->convert(frame.data.data(), converted.data(), frame.size.cx, frame.size.cy);
  return {converted, frame.size, format};
}

// The sizes come from peers and hosts, so they are checked before any memory is set aside for them.
std::optional<tagVideoFrame> CFrameAdapter::Scale(const tagVideoFrame& frame, tagSIZE size) {
  if (!IsScalable(frame.size) || !IsScalable(size)) return std::nullopt;
  const tagVideoFrame source = ConvertFrame(frame, kFrameI420);
  const std::span<uint8_t> scaled = buffers_.GetBuffer(kFrameI420, size);
  if (!converter_.Scale(source.data.data(), source.size.cx, source.size.cy, scaled.data(), size.cx, size.cy)) {
    return std::nullopt;
  }
  return tagVideoFrame{scaled, size, kFrameI420};
}

int32_t ConvertClientFrame(CFrameAdapter& adapter, av::VideoFrame& target, const av::VideoFrame& source) {
  const auto from = FrameFormatOf(source.desc.color_format);
  const auto to = FrameFormatOf(target.desc.color_format);
  if (!from || !to) {
    VIDEO_LOG("ERROR. AV_ERR_NOT_IMPLEMENTED.");
    return av::AV_ERR_NOT_IMPLEMENTED;
  }
  if (!source.data || std::max(target.desc.width, target.desc.height) > kMaxVideoFrameSide) {
    return av::AV_ERR_INVALID_ARGUMENT;
  }

  const auto frame =
      adapter.Adapt({{source.data, source.data_size}, SizeOf(source.desc.width, source.desc.height), *from},
                    SizeOf(target.desc.width, target.desc.height), *to == kFrameRGB24);
  if (!frame) return av::AV_ERR_INVALID_ARGUMENT;
  target.data = const_cast<uint8_t*>(frame->data.data());  // the source's or the adapter's, and both are writable
  target.data_size = static_cast<uint32_t>(frame->data.size());
  target.desc.width = static_cast<uint32_t>(frame->size.cx);
  target.desc.height = static_cast<uint32_t>(frame->size.cy);
  return av::AV_OK;
}

}  // namespace veltro
