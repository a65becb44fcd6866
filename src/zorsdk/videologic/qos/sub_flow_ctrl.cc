/*
 * Controls the second stream's bitrate, frame rate and place in the encode list from reported loss
 * and round trip time. GetFlowCtrl moves the target when a step is due, derives the frame rate
 * from it, and lets the virtual GetQP finish the settings. GetCappedBitrate watches the resulting
 * rate and writes its cap back into the same target, so later steps start from the capped value.
 * The list index is the caller's; only its count of calm reports is kept here, shared by all
 * instances.
 */
#include "zorsdk/videologic/qos/sub_flow_ctrl.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace veltro {
namespace {

constexpr tagLocalFlowCtrlParam kDefaults{.wDefaultRate = 160,
                                          .wHighRate = 250,
                                          .wLowRate = 140,
                                          .wAdjustPeriod = 6,
                                          .wAscendDelay = 100,
                                          .wDescendDelay = 300,
                                          .wAscendRate = 10,
                                          .wDescendRate = 10,
                                          .w1stDescendRate = 200,
                                          .w10AscendRate = 180,
                                          .w5DescendRate = 140,
                                          .wGop = 120,
                                          .wFecI = 15,
                                          .wFecP = 15,
                                          .wFecSP = 15,
                                          .wQP = 35,
                                          .wAscendLostRate = 1,
                                          .wDescendLostRate = 3};

constexpr uint32_t kStepSlackMs = 500;
constexpr uint32_t kLimitCreep = 5;

struct CapRow {
  uint32_t floor;  // a rate that falls through this has collapsed
  uint32_t max_width;
  uint32_t max_height;
  CSubVideoLocalFlowCtrl::Cap cap;
  uint32_t falls;  // so many collapses within the window bring the cap
  uint32_t window_ms;
  uint32_t hold_ms;
};

constexpr CapRow s_ConferenceEncTable[] = {
    {80, 960, 720, {50, 0}, 2, 180000, 30000},
    {80, 1920, 1200, {50, 0}, 2, 180000, 30000},
};

// The first row that covers the size, or else the last.
size_t GetEncTableIndex(uint32_t width, uint32_t height) {
  for (size_t i = 0; i < std::size(s_ConferenceEncTable); ++i) {
    if (width > s_ConferenceEncTable[i].max_width || height > s_ConferenceEncTable[i].max_height) continue;
    FLOW_LOG("CConferenceQosStrategy::GetEncTable,idx=%zu", i);
    return i;
  }
  return std::size(s_ConferenceEncTable) - 1;
}

// Calm reports in a row. The count is the process's, as the uplink is.
std::atomic<uint32_t> s_nIndexRises = 0;

}  // namespace

// The target, its up-limit and the encode size are initialised from param_ and screen_, so those
// two must stay declared before them. With the defaults the rate starts at 160 with an up-limit of
// 250.
CSubVideoLocalFlowCtrl::CSubVideoLocalFlowCtrl(ScreenSize screen) : param_(kDefaults), screen_(screen) {
  FLOW_LOG("Init VideoParams:");
  LogFlowCtrlParam(repeats_, "LocalFlowCtrl", "", param_, UdtLosses::kOmitted, FlowCtrlLines::kInForce);
}

void CSubVideoLocalFlowCtrl::SetAdjustParam(const tagLocalFlowCtrlParam& param) {
  param_ = param;
  FLOW_LOG_EACH(repeats_, "CSubVideoLocalFlowCtrl::SetAdjustParam:");
  LogFlowCtrlParam(repeats_, "LocalFlowCtrl", "", param_, UdtLosses::kOmitted, FlowCtrlLines::kInForce);
}

bool CSubVideoLocalFlowCtrl::UpdateEncodeParam(const tagSubEncodeParam& request) {
  if (request == encode_) return false;
  ApplyRateAndSize(request, screen_, encode_);
  // The new frame rate holds at once; the thresholds in GetFlowCtrl may lower it again at the next
  // step.
  if (request.nFPS != 0) fps_ = request.nFPS;
  if (request.eMode != 0) encode_.eMode = request.eMode;
  return true;
}

tagMediaFlowCtrl CSubVideoLocalFlowCtrl::GetFlowCtrl(uint32_t loss_percent, uint32_t rtt, uint32_t now) {
  if (param_.IsStepDue(now - last_step_tick_, kStepSlackMs)) AdjustBitrate(loss_percent, rtt, now);
  // Between the two thresholds the frame rate stays as it was, which keeps it from flapping. With
  // 180 and 140 and 10 fps requested, a fall from 180 to 150 leaves 10, 140 brings 5, and a climb
  // back to 170 still leaves 5. A threshold of 0 turns this off.
  if (param_.w10AscendRate != 0 && param_.w5DescendRate != 0) {
    if (target_ >= param_.w10AscendRate) {
      fps_ = std::min(encode_.nFPS, 10u);
    } else if (target_ <= param_.w5DescendRate) {
      fps_ = std::min(encode_.nFPS, 5u);
    }
  }

  tagMediaFlowCtrl step{.bitrate = target_,
                        .fps = fps_,
                        .fec = ChooseFec(param_, loss_percent),
                        .gop = param_.wGop,
                        .width = encode_.nWidth,
                        .height = encode_.nHeight};
  if (step.gop == 0) step.gop = ScreenGop(step);
  // This comes last because the choice of quantiser may depend on the width in the step.
  GetQP(step);
  return step;
}

void CSubVideoLocalFlowCtrl::AdjustBitrate(uint32_t loss_percent, uint32_t rtt, uint32_t now) {
  const auto percent_of_target = [this](uint64_t percent) { return static_cast<uint32_t>(target_ * percent / 100); };

  if ((loss_percent >= param_.wDescendLostRate || rtt >= param_.wDescendDelay) && target_ > param_.wLowRate) {
    // From 15 % loss on, the fall is as large as the loss, up to half the rate: at 200, a loss of
    // 20 takes off 40, a loss of 5 only the usual 10 %, which is 20. With no descend rate set, it
    // is a flat 60 whatever the loss.
    const uint32_t percent = loss_percent >= 15 ? std::min(loss_percent, 50u) : param_.wDescendRate;
    const uint32_t fall = param_.wDescendRate != 0 ? percent_of_target(percent) : 60;
    up_limit_ = target_;
    // The fall is cut to what lies above the low rate, so the unsigned target can't drop below it:
    // 150 with a low rate of 140 loses 10, not 15.
    target_ -= std::min(fall, target_ - param_.wLowRate);
    last_step_tick_ = now;
    FLOW_LOG("LocalFlowCtrl down bitrate to %dkbps nUpLoss=%d nPing=%d uAdjustUnit=%u", target_, loss_percent, rtt,
             fall);
  } else if (loss_percent < param_.wAscendLostRate && rtt < param_.wAscendDelay) {
    const uint32_t percent = target_ <= 120 ? param_.wAscendRate / 2 : param_.wAscendRate;
    const uint32_t rise = param_.wAscendRate != 0 ? percent_of_target(percent) : 30;
    // Asking for room for two rises stops the climb short of the limit: with the defaults 160 goes
    // to 176, 193 and 212, where 212 + 42 exceeds 250.
    if (target_ + 2 * rise < up_limit_) {
      target_ += rise;
      last_step_tick_ = now;
      FLOW_LOG("LocalFlowCtrl up bitrate to %dkbps nUpLoss=%d nPing=%d uAdjustUnit=%u", target_, loss_percent, rtt,
               rise);
    } else if (up_limit_ < param_.w1stDescendRate) {
      up_limit_ += kLimitCreep;
    }
  }
}

uint32_t CSubVideoLocalFlowCtrl::GetMediaFlowCtrl(uint32_t index, uint32_t list_size, uint32_t loss) {
  if (loss >= param_.FallLoss(udt_)) {
    s_nIndexRises = 0;
    if (index > 0) --index;
    FLOW_LOG("GetMediaFlowCtrl falls [curindex:%u]", index);
  } else if ((s_nIndexRises += loss <= param_.RiseLoss(udt_) ? 1 : 0) >= param_.wAdjustPeriod) {
    s_nIndexRises = 0;
    if (index + 1 < list_size) ++index;
    FLOW_LOG("GetMediaFlowCtrl rises [curindex:%u]", index);
  }
  return index;
}

std::optional<CSubVideoLocalFlowCtrl::Cap> CSubVideoLocalFlowCtrl::GetCappedBitrate(uint32_t width, uint32_t height,
                                                                                    uint32_t bitrate, uint32_t now) {
  const CapRow& row = s_ConferenceEncTable[GetEncTableIndex(width, height)];
  // Only a crossing from above the floor counts as a collapse, not each low report. With a floor
  // of 80, the rates 100, 70, 90, 60 within three minutes make two collapses, and the last call
  // already returns the cap of 50.
  if (bitrate < row.floor && last_bitrate_ > row.floor) {
    fall_count_ = now - first_fall_tick_ <= row.window_ms ? fall_count_ + 1 : 1;
    if (fall_count_ == 1) first_fall_tick_ = now;
    // While the cap holds, an offered rate at or above the floor restarts the hold, so the cap
    // ends only after 30 seconds without one. The unsigned tick differences stay right when the
    // tick wraps.
    last_fall_tick_ = now;
  } else if (bitrate >= row.floor && last_bitrate_ > 0 && last_bitrate_ < row.floor && fall_count_ == row.falls) {
    last_fall_tick_ = now;
  }
  if (fall_count_ >= row.falls && now - last_fall_tick_ >= row.hold_ms) {
    fall_count_ = 0;
    last_fall_tick_ = now;
  }

  last_bitrate_ = bitrate;
  if (fall_count_ < row.falls) return std::nullopt;
  target_ = last_bitrate_ = std::min(bitrate, row.cap.bitrate);
  first_fall_tick_ = now;
  return Cap{target_, row.cap.fms};
}

void CSubVideoLocalFlowCtrl::GetQP(tagMediaFlowCtrl& step) const {
  if (param_.wQP != 0) {
    step.max_qp = step.min_qp = param_.wQP;
  } else {
    SetScreenQP(step, step.width > 960);
  }
}

// 51 is the coarsest quantiser that H.264 has, so without a pushed value there is no bound.
void CSubMediaLocalFlowCtrl::GetQP(tagMediaFlowCtrl& step) const {
  step.max_qp = param_.wQP != 0 ? param_.wQP : 51;
  step.min_qp = 0;
}

}  // namespace veltro
