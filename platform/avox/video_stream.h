#pragma once

#include <memory>
#include <optional>
#include <string>

#include "avox/outlet.h"
#include "avox/rate_meter.h"
#include "avox/video_codec.h"
#include "keel/sync.h"

namespace veltro::avox {

// What the callers have said about the video to send.
struct VideoSendSettings {
  tagVideoQosParam qos{.oBigStream = {.dwCodecType = kVideoCodecVP8}};
  bool screen = false;
  bool second_stream = false;
  uint32_t key_requests = 0;  // a change asks for key frames

  // A stream whose codec is unknown keeps its settings.
  void Adopt(tagVideoQosParam param);
};

// A picture to send, with the settings that held when it came.
struct OutgoingFrame {
  Picture picture;
  uint8_t flag = 0;
  Millis time{};
  VideoSendSettings settings;
};

// One outgoing stream: it thins the frames to its rate, then scales, encodes and fragments them.
// Send and codec are for the encoding thread; Statistics for any.
class VideoStream {
 public:
  explicit VideoStream(const Outlet& outlet) : outlet_(outlet), blocks_(outlet) {}

  // False when no encoder can be made for the stream, which says nothing of it.
  bool Send(const OutgoingFrame& frame, const tagVideoStreamQos& qos, uint8_t kind);

  // The codec of the latest settings, which for a stream that returned false is the one that cannot be made, and the
  // codec library's words on why.
  uint32_t codec() const { return config_.codec; }
  const std::string& error() const { return error_; }

  tagVideoSendStat Statistics(Millis now) const;

 private:
  struct Figures {
    std::optional<VideoEncoderConfig> config;  // nothing while the stream is off
    uint32_t frames = 0;
    uint32_t key_frames = 0;
    uint32_t blocks = 0;
    RateMeter frame_rate;
    RateMeter bytes;
  };

  bool IsDue(Millis time, int fps);
  bool Prepare(const VideoEncoderConfig& config);
  bool NeedsKeyFrame(const OutgoingFrame& frame) const;
  void Fragment(const EncodedFrame& encoded, const OutgoingFrame& frame, uint8_t kind);
  void Drop(const char* reason);

  const Outlet outlet_;
  BlockSender blocks_;
  VideoEncoderConfig config_;
  std::unique_ptr<VideoEncoder> encoder_;
  std::string error_;  // of the latest encoder that could not be made
  Picture scaled_;
  std::chrono::microseconds due_{};
  std::optional<Millis> last_key_;  // nothing: the next frame must be one
  uint32_t frames_since_key_ = 0;
  uint32_t key_requests_ = 0;
  bool failing_ = false;
  kl::Guarded<Figures> figures_;
};

}  // namespace veltro::avox
