#pragma once

#include <cstdint>
#include <optional>

#include "avox/avox.h"
#include "keel/ref_count.h"
#include "zorsdk/records/ability_option.h"
#include "zorsdk/videologic/qos/sub_encode_param.h"

namespace veltro {

// Bit i admits row i of the encode table.
struct VideoEncodeMasks {
  uint32_t h264 = 0;
  uint32_t vp8 = 0;
  bool operator==(const VideoEncodeMasks&) const = default;
};

// Decides the encoder settings of one outgoing video stream, from the server's pushes and the figures of each hello.
// Any thread: each strategy has its own lock and calls nothing outward under it. Losses are in units of 0.01 %.
class IVideoQosStrategy : public CRefCountSafe {
 public:
  // Settings to hand to the media engine, or nothing when all stays as it is.
  using Decision = std::optional<tagVideoQosParam>;

  virtual void SetCameraAbility(uint16_t /*level*/) {}
  virtual void SetCPUVideoAbility(uint16_t /*level*/) {}
  // Prepares the engine for this kind of stream; null is allowed. No reference is kept.
  virtual void SetAvox(IAvox* engine) = 0;

  // Writes what the member can encode and decode into the option; `codec_limits` may be null. The camera's strategy
  // returns what the processor can encode, before the camera's own limit.
  virtual std::optional<VideoEncodeMasks> FillVideoLimit(const VideoCodecLimits* codec_limits,
                                                         tagZorAbilityOption& option, bool hw_post_process) = 0;

  // For a stream that is starting.
  virtual Decision InitQosParam(bool no_local_flow_ctrl) = 0;
  // After each hello.
  virtual Decision OnLocalFlowCtrl(uint32_t rtt, uint16_t loss) = 0;
  virtual Decision OnRecv0x1BScPush(const tagZorAbilityOption& push) = 0;

  virtual Decision SetSubEncodeParam(const tagSubEncodeParam& /*request*/) { return std::nullopt; }
  // Has the last word on settings that the server pushed whole.
  virtual void AdjustQosParam(tagVideoQosParam& /*param*/, uint32_t /*loss*/) {}
  // An ESubEncodeMode; 0 for a strategy that takes no encode requests.
  virtual uint32_t GetEncodeMode() { return 0; }
  // 0 means no bound. It applies to the encode lists that are pushed from now on.
  virtual void SetMaxEncodeSize(uint16_t /*width*/, uint16_t /*height*/) {}
};

// CVideoQosStrategy: the camera. It follows the server's selections until flow control parameters are pushed, and from
// then on picks from the server's encode list by the rate that the line bears.
CScopePtr<IVideoQosStrategy> CreateVideoQosStrategy(ScreenSize screen = GetScreenEncodeSize());
// CShareQosStrategy: the main stream in share mode, at the screen's size.
CScopePtr<IVideoQosStrategy> CreateShareQosStrategy(ScreenSize screen = GetScreenEncodeSize());
// CConferenceQosStrategy: a screen on the second stream.
CScopePtr<IVideoQosStrategy> CreateConferenceQosStrategy(ScreenSize screen = GetScreenEncodeSize());
// CMediaQosStrategy: moving pictures on the second stream, from the server's encode list.
CScopePtr<IVideoQosStrategy> CreateMediaQosStrategy(ScreenSize screen = GetScreenEncodeSize());

}  // namespace veltro
