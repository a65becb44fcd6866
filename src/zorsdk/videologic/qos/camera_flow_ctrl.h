#pragma once

#include <cstdint>

#include "zorsdk/videologic/qos/flow_ctrl_records.h"

namespace veltro {

// The camera stream's rate control: fixed steps, on a smoothed loss in units of 0.01 %. Not synchronised.
class CVideoLocalFlowCtrl {
 public:
  CVideoLocalFlowCtrl();

  // The rate starts over unless the server's encode list is the same as before.
  void SetAdjustParam(const tagLocalFlowCtrlParam& param, bool is_same_list);
  void SetUDTParam(bool udt) { udt_ = udt; }

  // One step, at tick `now`.
  tagMediaFlowCtrl GetMediaFlowCtrl(uint32_t loss, uint32_t rtt, uint32_t now);

 private:
  void initParam();
  void AdjustBitrate(uint32_t loss, uint32_t rtt, uint32_t now);

  bool udt_ = true;
  tagLocalFlowCtrlParam param_;
  int target_ = 0;
  int up_limit_ = 0;
  uint32_t last_step_tick_ = 0;
  uint32_t smooth_loss_ = 0;
  LogRepeats repeats_;  // of the lines on the server's rules, which it may push without end
};

}  // namespace veltro
