#include "zorsdk/videologic/qos/camera_flow_ctrl.h"

#include <algorithm>

namespace veltro {
namespace {

constexpr tagLocalFlowCtrlParam kDefaults{.wDefaultRate = 200,
                                          .wHighRate = 320,
                                          .wLowRate = 150,
                                          .wAdjustPeriod = 6,
                                          .wAscendDelay = 100,
                                          .wDescendDelay = 250,
                                          .wAscendRate = 10,
                                          .wDescendRate = 10,
                                          .w1stDescendRate = 300,
                                          .w10AscendRate = 180,
                                          .w5DescendRate = 140,
                                          .wGop = 30,
                                          .wFecI = 15,
                                          .wFecP = 15,
                                          .wFecSP = 15,
                                          .wQP = 40,
                                          .wAscendLostRate = 150,
                                          .wDescendLostRate = 400,
                                          .wUdtUpLoss = 20,
                                          .wUdtDownLoss = 100};

constexpr uint32_t kStepSlackMs = 50;
constexpr int kFallForLoss = 60;
constexpr int kFallForDelay = 30;
constexpr int kLimitCreep = 5;
constexpr uint32_t kFps = 10;

}  // namespace

CVideoLocalFlowCtrl::CVideoLocalFlowCtrl() : param_(kDefaults) {
  initParam();
  FLOW_LOG("CVideoLocalFlowCtrl::initParam:");
  LogFlowCtrlParam(repeats_, "LocalFlowCtrl", "CVideoLocalFlowCtrl ", param_, UdtLosses::kShownAfterOpenBracket,
                   FlowCtrlLines::kInForce);
}

void CVideoLocalFlowCtrl::initParam() {
  target_ = std::min(param_.wDefaultRate, param_.wHighRate);
  up_limit_ = param_.wHighRate;
}

void CVideoLocalFlowCtrl::SetAdjustParam(const tagLocalFlowCtrlParam& param, bool is_same_list) {
  param_ = param;
  if (!is_same_list) {
    FLOW_LOG_EACH(repeats_,
                  "CVideoLocalFlowCtrl::SetAdjustParam:m_nBitrateTarget[%d],wDefaultRate[%d],m_nBitrateUpLimit[%d],"
                  "w1stDescendRate[%d]",
                  target_, param.wDefaultRate, up_limit_, param.w1stDescendRate);
    initParam();
  }
  FLOW_LOG_EACH(repeats_, "CVideoLocalFlowCtrl::SetAdjustParam:bIsSame[%d]", is_same_list);
  LogFlowCtrlParam(repeats_, "LocalFlowCtrl", "CVideoLocalFlowCtrl ", param_, UdtLosses::kShown,
                   FlowCtrlLines::kInForce);
}

tagMediaFlowCtrl CVideoLocalFlowCtrl::GetMediaFlowCtrl(uint32_t loss, uint32_t rtt, uint32_t now) {
  smooth_loss_ = smooth_loss_ * 9 / 10 + loss / 10;
  if (param_.IsStepDue(now - last_step_tick_, kStepSlackMs)) AdjustBitrate(loss, rtt, now);

  // The datagram layer resends, so a calm line needs less redundancy.
  FecPercents fec = ChooseFec(param_, loss / 100);
  if (udt_ && smooth_loss_ <= 5) {
    fec = {.i = 5};
  } else if (udt_ && smooth_loss_ <= 100) {
    fec.i = fec.sp = 10;
  }
  return {.bitrate = static_cast<uint32_t>(target_),
          .fps = kFps,
          .fec = fec,
          .max_qp = param_.wQP,
          .min_qp = param_.wQP,
          .gop = param_.wGop};
}

void CVideoLocalFlowCtrl::AdjustBitrate(uint32_t loss, uint32_t rtt, uint32_t now) {
  const bool delayed = rtt >= param_.wDescendDelay;
  if ((delayed || loss >= param_.FallLoss(udt_)) && target_ > param_.wLowRate) {
    if (!delayed) up_limit_ = target_;
    target_ = std::max<int>(target_ - (delayed ? kFallForDelay : kFallForLoss), param_.wLowRate);
    last_step_tick_ = now;
    FLOW_LOG("CVideoLocalFlowCtrl:down bitrate to %dkbps nUpLoss=%d nPing=%d m_nUpLossSmooth=%d", target_, loss, rtt,
             smooth_loss_);
    return;
  }
  if (loss >= param_.RiseLoss(udt_) || rtt >= param_.wAscendDelay || smooth_loss_ >= (udt_ ? 50 : 150)) return;

  const int rise = udt_ ? 15 : 30;
  if (target_ + 2 * rise < up_limit_) {
    target_ += rise;
    last_step_tick_ = now;
    FLOW_LOG(
        "CVideoLocalFlowCtrl up bitrate to BRTarget[%d] BRUpLimit[%d] nUpLoss[%d] nPing[%d] uAdjustUnit[%u] "
        "m_nUpLossSmooth[%d]",
        target_, up_limit_, loss, rtt, rise, smooth_loss_);
  } else {
    up_limit_ = std::min<int>(up_limit_ + kLimitCreep, param_.wHighRate);
    FLOW_LOG("CVideoLocalFlowCtrl BRTarget[%d] uplimit[%d] wHighRate[%d]", target_, up_limit_, param_.wHighRate);
  }
}

}  // namespace veltro
