/*
 * Steps share mode's bitrate by one report at a time and returns it with the kept size and frame
 * rate. A fall is followed by a hold that only a very bad report breaks, and a rise by a hold of
 * its own, so the reports' frequency sets the pace.
 */
#include "zorsdk/videologic/qos/share_flow_ctrl.h"

#include <algorithm>

namespace veltro {
namespace {

constexpr uint32_t kLowRate = 140;
constexpr uint32_t kFall = 60;
constexpr uint32_t kRise = 30;
constexpr uint32_t kLimitCreep = 5;
constexpr uint32_t kHighestCreep = 200;
constexpr int kHoldReports = 2;

}  // namespace

tagMediaFlowCtrl CShareModeLocalFlowCtrl::GetFlowCtrl(uint32_t loss_percent, uint32_t rtt, uint32_t) {
  AdjustBitrate(loss_percent, rtt);
  return {.bitrate = target_,
          .fps = encode_.nFPS,
          .fec = ChooseFec({}, loss_percent),
          .width = encode_.nWidth,
          .height = encode_.nHeight};
}

void CShareModeLocalFlowCtrl::AdjustBitrate(uint32_t loss_percent, uint32_t rtt) {
  const bool very_bad = loss_percent >= 15 || rtt >= 400;
  const bool bad = loss_percent >= 5 || rtt >= 250;
  const bool good = loss_percent < 3 && rtt < 100;

  // The second held report brings the count to 0 and goes on to the rise below in the same call.
  if (down_hold_ > 0 && !very_bad) {
    --down_hold_;
  } else if (bad && target_ > kLowRate) {
    up_limit_ = target_;
    target_ = std::max(target_ - kFall, kLowRate);
    down_hold_ = kHoldReports;
    FLOW_LOG("LocalFlowCtrl down bitrate to %dkbps nUpLoss=%d nPing=%d", target_, loss_percent, rtt);
  }
  if (down_hold_ > 0) return;

  if (up_hold_ > 0) {
    --up_hold_;
  } else if (good && target_ + 2 * kRise < up_limit_) {
    target_ += kRise;
    up_hold_ = kHoldReports;
    FLOW_LOG("LocalFlowCtrl up bitrate to %dkbps nUpLoss=%d nPing=%d", target_, loss_percent, rtt);
  } else if (good && up_limit_ < kHighestCreep) {
    up_limit_ += kLimitCreep;
  }
}

bool CShareModeLocalFlowCtrl::UpdateEncodeParam(const tagSubEncodeParam& request) {
  if (request == encode_) return false;
  ApplyRateAndSize(request, screen_, encode_);
  return true;
}

}  // namespace veltro
