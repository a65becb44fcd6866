#include "pivra/core/v4l2_source.h"

#include <libyuv.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <tuple>
#include <utility>

namespace veltro::pivra {
namespace {

constexpr uint32_t kCaptureType = V4L2_BUF_TYPE_VIDEO_CAPTURE;
constexpr uint32_t kBufferCount = 4;
constexpr uint32_t kSmoothRate = 15;
constexpr uint32_t kHighestUsefulRate = 30;
constexpr double kAspectTolerance = 0.03;

// Best is a mode that is smooth, large enough and of the same shape, then the nearest in size, then the fastest. Among
// equals the first wins, which is an uncompressed one.
const V4l2Mode& ChooseMode(const std::vector<V4l2Mode>& modes, tagSIZE wanted) {
  const auto shortcomings = [wanted](const V4l2Mode& mode) {
    const auto [width, height] = mode.size;
    const double aspect = static_cast<double>(width) * wanted.cy / (static_cast<double>(height) * wanted.cx);
    const bool too_small = width < wanted.cx || height < wanted.cy;
    return std::tuple(mode.frame_rate < kSmoothRate, too_small, !too_small && std::abs(aspect - 1) > kAspectTolerance,
                      std::abs(width * height - wanted.cx * wanted.cy),
                      kHighestUsefulRate - std::min(mode.frame_rate, kHighestUsefulRate));
  };
  return *std::ranges::min_element(modes, {}, shortcomings);
}

}  // namespace

void V4l2Source::Buffers::Stream() {
  v4l2_requestbuffers request{.count = kBufferCount, .type = kCaptureType, .memory = V4L2_MEMORY_MMAP};
  device_.Require(VIDIOC_REQBUFS, &request, "get buffers");
  requested_ = true;
  for (uint32_t index = 0; index < request.count; ++index) {
    v4l2_buffer buffer{.index = index, .type = kCaptureType, .memory = V4L2_MEMORY_MMAP};
    device_.Require(VIDIOC_QUERYBUF, &buffer, "find a buffer");
    void* memory = device_.system().Map(device_.descriptor(), buffer.length, buffer.m.offset);
    if (memory == MAP_FAILED) device_.Fail("map a buffer", errno);
    mapped_.emplace_back(static_cast<uint8_t*>(memory), buffer.length);
    device_.Require(VIDIOC_QBUF, &buffer, "queue a buffer");
  }
  uint32_t type = kCaptureType;
  device_.Require(VIDIOC_STREAMON, &type, "stream");
}

void V4l2Source::Buffers::Release() {
  if (!std::exchange(requested_, false)) return;
  uint32_t type = kCaptureType;
  device_.Try(VIDIOC_STREAMOFF, &type);
  for (const auto memory : std::exchange(mapped_, {})) device_.system().Unmap(memory.data(), memory.size());
  v4l2_requestbuffers none{.count = 0, .type = kCaptureType, .memory = V4L2_MEMORY_MMAP};
  device_.Try(VIDIOC_REQBUFS, &none);
}

std::span<const uint8_t> V4l2Source::Buffers::Filled(const v4l2_buffer& buffer) const {
  if (buffer.index >= mapped_.size() || buffer.bytesused > mapped_[buffer.index].size()) return {};
  return mapped_[buffer.index].first(buffer.bytesused);
}

V4l2Source::V4l2Source(std::shared_ptr<V4l2System> system, std::string node, tagSIZE size)
    : device_(std::move(system), std::move(node)), modes_(device_.Modes()), wanted_(size) {
  if (modes_.empty()) device_.Fail("find YUYV, NV12 or MJPEG", ENOTSUP);
  Stream(ChooseMode(modes_, size));
}

void V4l2Source::Stream(const V4l2Mode& mode) {
  buffers_.Release();
  mode_ = mode;
  v4l2_format format{.type = kCaptureType};
  format.fmt.pix = {.width = static_cast<uint32_t>(mode.size.cx),
                    .height = static_cast<uint32_t>(mode.size.cy),
                    .pixelformat = mode.pixel_format,
                    .field = V4L2_FIELD_NONE};
  device_.Require(VIDIOC_S_FMT, &format, "set the format");
  format_ = format.fmt.pix;
  if (format_.pixelformat != mode.pixel_format || std::min(format_.width, format_.height) < 2 ||
      std::max(format_.width, format_.height) > kMaxFrameDimension) {
    device_.Fail("set the format", EINVAL);
  }
  picture_.Resize({static_cast<int32_t>(format_.width), static_cast<int32_t>(format_.height)});

  v4l2_streamparm rate{.type = kCaptureType};
  rate.parm.capture.timeperframe = {1, std::min(mode.frame_rate, kHighestUsefulRate)};
  device_.Try(VIDIOC_S_PARM, &rate);  // not every driver lets it be set
  buffers_.Stream();
}

std::optional<Frame> V4l2Source::Read(const CaptureSettings& settings) {
  if (std::exchange(wanted_, settings.size) != settings.size) {
    if (const V4l2Mode& mode = ChooseMode(modes_, wanted_); mode != mode_) Stream(mode);
  }

  v4l2_buffer buffer{.type = kCaptureType, .memory = V4L2_MEMORY_MMAP};
  const int error = device_.Try(VIDIOC_DQBUF, &buffer);
  if (error == EAGAIN) return std::nullopt;
  if (error != 0) device_.Fail("read a frame", error);
  const bool converted = (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0 && Convert(buffers_.Filled(buffer));
  device_.Require(VIDIOC_QBUF, &buffer, "queue a buffer");
  return converted ? std::optional(picture_.frame()) : std::nullopt;
}

// False for a frame that is cut short or does not decode, as a busy USB bus makes them.
bool V4l2Source::Convert(std::span<const uint8_t> bytes) {
  I420Buffer& out = picture_;
  const int width = out.width(), half = out.chroma_width(), height = out.height();
  if (format_.pixelformat == V4L2_PIX_FMT_MJPEG) {
    return !bytes.empty() &&
           libyuv::MJPGToI420(bytes.data(), bytes.size(), out.y(), width, out.u(), half, out.v(), half,
                              static_cast<int>(format_.width), static_cast<int>(format_.height), width, height) == 0;
  }

  const bool packed = format_.pixelformat == V4L2_PIX_FMT_YUYV;
  const size_t stride = std::max(format_.bytesperline, format_.width * (packed ? 2 : 1));
  const size_t first_plane = stride * format_.height;
  if (bytes.size() < first_plane + (packed ? 0 : stride * (height / 2))) return false;
  const int step = static_cast<int>(stride);
  if (packed) {
    return libyuv::YUY2ToI420(bytes.data(), step, out.y(), width, out.u(), half, out.v(), half, width, height) == 0;
  }
  return libyuv::NV12ToI420(bytes.data(), step, bytes.data() + first_plane, step, out.y(), width, out.u(), half,
                            out.v(), half, width, height) == 0;
}

}  // namespace veltro::pivra
