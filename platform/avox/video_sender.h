#pragma once

#include <span>

#include "avox/frame_worker.h"
#include "avox/video_stream.h"

namespace veltro::avox {

// One run of the video send side: it takes pictures on any thread, and encodes them on its own. Make it with
// std::make_shared, and stop it before letting it go.
class VideoSender final : public FrameWorker<OutgoingFrame> {
 public:
  explicit VideoSender(const Outlet& outlet);

  bool Input(uint32_t color, std::span<const uint8_t> data, uint32_t width, uint32_t height, uint8_t flag,
             const VideoSendSettings& settings);

  tagVideoSendStat Statistics(bool big) const { return (big ? big_ : small_).Statistics(Now()); }
  tagVideoSendQuality Quality() const;

 private:
  void Process(OutgoingFrame& frame) override;

  VideoStream big_;
  VideoStream small_;
  kl::Guarded<Picture> spare_;  // the memory of the last frame sent
  kl::Guarded<RateMeter> input_rate_;
};

}  // namespace veltro::avox
