#pragma once

#include <cstdint>

#include "zorsdk/videologic/qos/flow_ctrl_records.h"
#include "zorsdk/videologic/qos/sub_encode_param.h"

namespace veltro {

// Share mode's rate control: fixed thresholds and steps, paced by counting reports rather than time. Not synchronised.
class CShareModeLocalFlowCtrl {
 public:
  explicit CShareModeLocalFlowCtrl(ScreenSize screen) : screen_(screen) {}

  // One step.
  tagMediaFlowCtrl GetFlowCtrl(uint32_t loss_percent, uint32_t rtt, uint32_t /*now*/ = 0);

  // False when nothing is new. The mode is not taken over.
  bool UpdateEncodeParam(const tagSubEncodeParam& request);
  const tagSubEncodeParam& GetEncodeParam() const { return encode_; }

 private:
  void AdjustBitrate(uint32_t loss_percent, uint32_t rtt);

  const ScreenSize screen_;
  tagSubEncodeParam encode_ = WholeScreen(screen_);
  uint32_t target_ = 20;
  uint32_t up_limit_ = 250;
  int up_hold_ = 0;  // reports to sit out after a step
  int down_hold_ = 0;
};

}  // namespace veltro
