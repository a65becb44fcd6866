#pragma once

#include <cstdint>
#include <optional>

#include "base/log_repeats.h"
#include "keel/sync.h"
#include "zorsdk/videologic/hw_video_helper.h"
#include "zorsdk/videologic/main_source.h"
#include "zorsdk/videologic/qos/qos_strategy.h"
#include "zorsdk/videologic/video_engine.h"

namespace veltro {

// Keeps the main stream's encoder, and capture with it, in line with the server's pushes and the strategy's decisions,
// and tells the server what they can do. Any thread; each kept value has its own lock.
class EncoderControl {
 public:
  // The three outlive this object.
  EncoderControl(CScopePtr<IVideoQosStrategy> strategy, VideoEngine& engine, MainVideoSource& source,
                 const CIntelHwVideoHelper& hardware);

  // Forgets the pushed streams and the client's proposal.
  void Reset();

  void StartEncoder(bool no_local_flow_ctrl);
  void OnRecv0x1BScPush(const tagZorAbilityOption& push);
  void OnRecvVidQosPush(const tagVideoQosPush& push);
  void OnLocalFlowCtrl(uint32_t rtt, uint16_t loss);
  bool EnableHDMode(bool hd);

  void SetVideoCodecParam(const tagVideoParam& param);
  bool FillVideoLimit(const VideoCodecLimits& codec_limits, tagZorAbilityOption& option);
  bool FillCameraLimit(tagZorAbilityOption& option);

  IVideoQosStrategy& strategy() const { return *strategy_; }
  tagVideoQosParam last_pushed() const { return last_pushed_.Get(); }
  VideoEncodeMasks offered_masks() const { return offered_masks_.Get(); }

 private:
  struct Streams {
    tagVideoStreamQos big;
    tagVideoStreamQos small;
  };

  void Apply(const tagVideoQosParam& param);
  void FillSpeciLimit(tagZorAbilityOption& option) const;

  const CScopePtr<IVideoQosStrategy> strategy_;
  VideoEngine& engine_;
  MainVideoSource& source_;
  const CIntelHwVideoHelper& hardware_;
  kl::Guarded<Streams> pushed_streams_;  // a push that names one stream leaves the other as it was
  kl::Guarded<tagVideoQosParam> last_pushed_;
  LogRepeats pushes_;  // of the lines on each push, which a server may repeat without end
  kl::Guarded<std::optional<tagVideoParam>> proposal_;
  kl::Guarded<VideoEncodeMasks> offered_masks_;
  mutable LogRepeats limits_;  // of the lines on each filling of the limits, which each redirect repeats
};

}  // namespace veltro
