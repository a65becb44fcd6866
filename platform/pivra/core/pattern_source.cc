#include "pivra/core/pattern_source.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace veltro::pivra {
namespace {

constexpr uint32_t kFrameRate = 30;
constexpr int kStripePeriod = 160;
constexpr int kDriftPerFrame = 2;

// Mild enough to stay inside RGB at every brightness of the stripes.
constexpr struct {
  uint8_t u, v;
} kBars[] = {{128, 128}, {104, 132}, {136, 104}, {112, 108}, {144, 148}, {120, 152}, {152, 124}};

}  // namespace

std::vector<tagAVCamParam> PatternSource::Formats() {
  return {{kCaptureFormatI420, 320, 240, kFrameRate},
          {kCaptureFormatI420, 640, 480, kFrameRate},
          {kCaptureFormatI420, 1280, 720, kFrameRate}};
}

FrameSource::Pace PatternSource::GetPace(const CaptureSettings&) const {
  return {.period = std::chrono::nanoseconds(std::chrono::seconds(1)) / kFrameRate};
}

void PatternSource::Prepare(tagSIZE size) {
  picture_.Resize(size);
  stripes_.resize(size.cx + kStripePeriod);
  for (size_t x = 0; x < stripes_.size(); ++x) {
    stripes_[x] = static_cast<uint8_t>(126 + 64 * std::sin(2 * std::numbers::pi * (x % kStripePeriod) / kStripePeriod));
  }

  const size_t width = picture_.chroma_width();
  for (size_t x = 0; x < width; ++x) {
    const auto& bar = kBars[x * std::size(kBars) / width];
    picture_.u()[x] = bar.u;
    picture_.v()[x] = bar.v;
  }
  for (int y = 1; y < size.cy / 2; ++y) {
    for (uint8_t* plane : {picture_.u(), picture_.v()}) std::memcpy(plane + y * width, plane, width);
  }
}

std::optional<Frame> PatternSource::Read(const CaptureSettings& settings) {
  if (picture_.frame().size != settings.size) Prepare(settings.size);
  const size_t width = picture_.width();
  for (int y = 0; y < picture_.height(); ++y) {
    std::memcpy(picture_.y() + y * width, &stripes_[(phase_ + y) % kStripePeriod], width);
  }
  phase_ = (phase_ + kDriftPerFrame) % kStripePeriod;
  return picture_.frame();
}

}  // namespace veltro::pivra
