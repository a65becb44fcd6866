#pragma once

#include "pivra/core/frame_source.h"

namespace veltro::pivra {

// Soft diagonal stripes that drift over colour bars, at whatever size is asked for.
class PatternSource : public FrameSource {
 public:
  static std::vector<tagAVCamParam> Formats();

  Pace GetPace(const CaptureSettings& settings) const override;
  std::optional<Frame> Read(const CaptureSettings& settings) override;

 private:
  void Prepare(tagSIZE size);

  I420Buffer picture_;
  std::vector<uint8_t> stripes_;  // one row, and one period more to slide over
  int phase_ = 0;
};

}  // namespace veltro::pivra
