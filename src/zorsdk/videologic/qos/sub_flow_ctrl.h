#pragma once

#include <cstdint>
#include <optional>

#include "zorsdk/videologic/qos/flow_ctrl_records.h"
#include "zorsdk/videologic/qos/sub_encode_param.h"

namespace veltro {

// The second stream's rate control: steps in percent of the rate, and a frame rate that follows it. `now` is a tick.
// Not synchronised.
class CSubVideoLocalFlowCtrl {
 public:
  struct Cap {
    uint32_t bitrate = 0;
    uint32_t fms = 0;
  };

  explicit CSubVideoLocalFlowCtrl(ScreenSize screen);
  virtual ~CSubVideoLocalFlowCtrl() = default;

  // The rate and its up-limit carry on.
  void SetAdjustParam(const tagLocalFlowCtrlParam& param);
  void SetUDTParam(bool udt) { udt_ = udt; }

  // False when nothing is new.
  bool UpdateEncodeParam(const tagSubEncodeParam& request);
  const tagSubEncodeParam& GetEncodeParam() const { return encode_; }

  // One step of everything but the list index.
  tagMediaFlowCtrl GetFlowCtrl(uint32_t loss_percent, uint32_t rtt, uint32_t now);

  // One step of the index into an encode list, on a loss in units of 0.01 %: down at once, up after a calm period.
  uint32_t GetMediaFlowCtrl(uint32_t index, uint32_t list_size, uint32_t loss);

  // Watches the rate, and holds it down for a while once it has collapsed repeatedly.
  std::optional<Cap> GetCappedBitrate(uint32_t width, uint32_t height, uint32_t bitrate, uint32_t now);

 protected:
  virtual void GetQP(tagMediaFlowCtrl& step) const;

  tagLocalFlowCtrlParam param_;

 private:
  void AdjustBitrate(uint32_t loss_percent, uint32_t rtt, uint32_t now);

  const ScreenSize screen_;
  tagSubEncodeParam encode_ = WholeScreen(screen_);
  bool udt_ = false;
  uint32_t target_ = param_.wDefaultRate;
  uint32_t up_limit_ = param_.wHighRate;
  uint32_t fps_ = encode_.nFPS;
  uint32_t last_step_tick_ = 0;

  // The collapses.
  uint32_t last_bitrate_ = 0;
  uint32_t fall_count_ = 0;
  uint32_t first_fall_tick_ = 0;
  uint32_t last_fall_tick_ = 0;
  LogRepeats repeats_;  // of the lines on the server's rules, which it may push without end
};

// For moving pictures: the quantiser is only bounded.
class CSubMediaLocalFlowCtrl final : public CSubVideoLocalFlowCtrl {
 public:
  using CSubVideoLocalFlowCtrl::CSubVideoLocalFlowCtrl;

 private:
  void GetQP(tagMediaFlowCtrl& step) const override;
};

}  // namespace veltro
