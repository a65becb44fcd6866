#pragma once

#include <veltro/av/camera.h>

#include <chrono>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace veltro::pivra {

inline constexpr int kMaxFrameDimension = 8192;

struct CaptureSettings {
  tagSIZE size{320, 240};  // even
  uint32_t format = kCaptureFormatI420;
  tagRECT region;
  uint32_t window = 0;
  uint32_t screen_rate = 5;
};

// Width and height are even.
struct Frame {
  uint32_t format;
  tagSIZE size;
  std::span<const uint8_t> bytes;
};

// Storage for one I420 frame.
class I420Buffer {
 public:
  // Odd sizes are cut to even ones.
  void Resize(tagSIZE size) {
    size_ = {size.cx & ~1, size.cy & ~1};
    bytes_.resize(luma_bytes() * 3 / 2);
  }

  int width() const { return size_.cx; }
  int height() const { return size_.cy; }
  int chroma_width() const { return size_.cx / 2; }
  uint8_t* y() { return bytes_.data(); }
  uint8_t* u() { return y() + luma_bytes(); }
  uint8_t* v() { return u() + luma_bytes() / 4; }
  Frame frame() const { return {kCaptureFormatI420, size_, bytes_}; }

 private:
  size_t luma_bytes() const { return static_cast<size_t>(size_.cx) * size_.cy; }

  tagSIZE size_;
  std::vector<uint8_t> bytes_;
};

// A source could not be opened, or is gone. It never leaves the plug-in: the text becomes a log event.
struct SourceError : std::runtime_error {
  using runtime_error::runtime_error;
};

// An open camera or screen. It is opened by whoever starts the capture, and belongs to the capture thread from then on.
class FrameSource {
 public:
  // Either a descriptor that becomes readable with each frame, or the time between frames.
  struct Pace {
    int descriptor = -1;
    std::chrono::nanoseconds period{};
  };

  virtual ~FrameSource() = default;

  virtual Pace GetPace(const CaptureSettings& settings) const = 0;
  // The next frame, lent until the next call, or nothing this time. Throws SourceError.
  virtual std::optional<Frame> Read(const CaptureSettings& settings) = 0;
};

}  // namespace veltro::pivra
