// What goes into a local flow control, and what comes out.
#pragma once

#include <cstdint>

#include "base/log_repeats.h"

#define FLOW_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "LocalFlowCtrl", __VA_ARGS__)
// A line on what the server pushed, told as `repeats` tells of each set of its values.
#define FLOW_LOG_EACH(repeats, ...) VELTRO_LOG_EACH_VALUE(repeats, ::veltro::kLogTrace, "LocalFlowCtrl", __VA_ARGS__)

namespace veltro {

// The rules, which the server may replace. Rates are in kbit/s, delays in ms. A loss threshold is in the unit of the
// loss that its flow control is given.
struct tagLocalFlowCtrlParam {
  uint16_t wDefaultRate = 0;
  uint16_t wHighRate = 0;
  uint16_t wLowRate = 0;
  uint16_t wAdjustPeriod = 0;    // seconds between steps; for the list index, good reports before a rise
  uint16_t wAscendDelay = 0;     // below it the rate may rise
  uint16_t wDescendDelay = 0;    // from it on the rate falls
  uint16_t wAscendRate = 0;      // percent
  uint16_t wDescendRate = 0;     // percent
  uint16_t w1stDescendRate = 0;  // where the second stream's up-limit stops creeping
  uint16_t w10AscendRate = 0;    // from it on, 10 frames a second
  uint16_t w5DescendRate = 0;    // up to it, 5
  uint16_t wGop = 0;             // 0 here, in wFecI and in wQP leaves the choice to the flow control
  uint16_t wFecI = 0;
  uint16_t wFecP = 0;
  uint16_t wFecSP = 0;
  uint16_t wQP = 0;
  uint16_t wAscendLostRate = 0;
  uint16_t wDescendLostRate = 0;
  uint16_t wUdtUpLoss = 0;  // these two replace the two above while the datagram layer is on
  uint16_t wUdtDownLoss = 0;
  uint16_t codetype = 0;  // kCodeTypeVP8 or kCodeTypeH264
  uint16_t bitDef = 0;    // the first index into the server's encode list
  uint16_t count = 0;     // the length of that list

  uint32_t RiseLoss(bool udt) const { return udt ? wUdtUpLoss : wAscendLostRate; }
  uint32_t FallLoss(bool udt) const { return udt ? wUdtDownLoss : wDescendLostRate; }

  // Reports come a little early or late, hence the slack. A period of 0 wraps, and means that no step is ever due.
  bool IsStepDue(uint32_t elapsed_ms, uint32_t slack_ms) const {
    return elapsed_ms >= wAdjustPeriod * 1000u - slack_ms;
  }
};

inline constexpr uint16_t kCodeTypeVP8 = 1;
inline constexpr uint16_t kCodeTypeH264 = 2;

// How the third line ends. The camera flow control's first set leaves a bracket open; log filters may match on that.
enum class UdtLosses { kOmitted, kShown, kShownAfterOpenBracket };

// How the lines on a set of rules are told, since a server may push them without end: those of what it pushed as
// `repeats` tells of each set of values (VELTRO_LOG_EACH_VALUE), those of the rules in force whenever they differ from
// the last ones told (VELTRO_LOG_STATE).
enum class FlowCtrlLines { kPushed, kInForce };

// Four lines, each behind `prefix`, told as `told` says.
void LogFlowCtrlParam(LogRepeats& repeats, const char* module, const char* prefix, const tagLocalFlowCtrlParam& param,
                      UdtLosses udt, FlowCtrlLines told);

// Percent of redundancy for each kind of frame.
struct FecPercents {
  uint32_t i = 0;
  uint32_t p = 0;
  uint32_t sp = 0;
  bool operator==(const FecPercents&) const = default;
};

// What the parameters say, or else what the loss calls for.
FecPercents ChooseFec(const tagLocalFlowCtrlParam& param, uint32_t loss_percent);

// One step's answer. A flow control leaves at 0 what it does not decide.
struct tagMediaFlowCtrl {
  uint32_t bitrate = 0;
  uint32_t fps = 0;
  FecPercents fec;
  uint32_t max_qp = 0;
  uint32_t min_qp = 0;
  uint32_t gop = 0;
  uint32_t list_index = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const tagMediaFlowCtrl&) const = default;
};

// Above 960x720 a shared screen is encoded for sharpness rather than for motion: few key frames, a fixed quantiser.
constexpr bool IsLargePicture(const tagMediaFlowCtrl& step) { return uint64_t{step.width} * step.height > 960 * 720; }

constexpr uint32_t ScreenGop(const tagMediaFlowCtrl& step) { return IsLargePicture(step) ? 80 : 60; }

constexpr void SetScreenQP(tagMediaFlowCtrl& step, bool is_large) {
  step.max_qp = !is_large ? 42 : step.width >= 1600 ? 37 : 36;
  step.min_qp = !is_large ? 25 : step.max_qp;
}

}  // namespace veltro
