/*
 * Logs a set of rate rules in four lines and chooses the redundancy percentages for a given loss;
 * neither function keeps state of its own between calls.
 */
#include "zorsdk/videologic/qos/flow_ctrl_records.h"

#include <string>

#include "keel/text.h"

namespace veltro {

// Relies on `repeats`, `told` and `module` being in scope under those names, so it serves just the
// function below.
#define FLOW_PARAM_LOG(...)                                           \
  do {                                                                \
    if (told == FlowCtrlLines::kInForce) {                            \
      VELTRO_LOG_STATE(repeats, kLogTrace, module, __VA_ARGS__);      \
    } else {                                                          \
      VELTRO_LOG_EACH_VALUE(repeats, kLogTrace, module, __VA_ARGS__); \
    }                                                                 \
  } while (false)

void LogFlowCtrlParam(LogRepeats& repeats, const char* module, const char* prefix, const tagLocalFlowCtrlParam& param,
                      UdtLosses udt, FlowCtrlLines told) {
  FLOW_PARAM_LOG("%swDefaultRate[%hu] wHighRate[%hu] wLowRate[%hu] wAdjustPeriod[%hu]", prefix, param.wDefaultRate,
                 param.wHighRate, param.wLowRate, param.wAdjustPeriod);
  FLOW_PARAM_LOG(
      "%swAscendLostRate[%hu] wDescendLostRate[%hu] wAscendDelay[%hu] wDescendDelay[%hu] wAscendRate[%hu] "
      "wDescendRate[%hu]",
      prefix, param.wAscendLostRate, param.wDescendLostRate, param.wAscendDelay, param.wDescendDelay, param.wAscendRate,
      param.wDescendRate);
  // Ends in a bracket of its own, which closes the one that kShownAfterOpenBracket leaves open
  // after w5DescendRate. With kShown it stands as a second one.
  const std::string losses = kl::Format(" wUdtUpLoss[%hu] wUdtDownLoss[%hu]]", param.wUdtUpLoss, param.wUdtDownLoss);
  FLOW_PARAM_LOG("%sw1stDescendRate[%hu] w10AscendRate[%hu] w5DescendRate[%hu%s%s", prefix, param.w1stDescendRate,
                 param.w10AscendRate, param.w5DescendRate, udt == UdtLosses::kShownAfterOpenBracket ? "" : "]",
                 udt == UdtLosses::kOmitted ? "" : losses.c_str());
  FLOW_PARAM_LOG("%swGop[%hu] wFecI[%hu] wFecP[%hu] wFecSP[%hu] wQP[%hu]", prefix, param.wGop, param.wFecI, param.wFecP,
                 param.wFecSP, param.wQP);
}

#undef FLOW_PARAM_LOG

FecPercents ChooseFec(const tagLocalFlowCtrlParam& param, uint32_t loss_percent) {
  // wFecI alone decides: if it is set, the other two are taken as they are, even at 0.
  if (param.wFecI != 0) return {param.wFecI, param.wFecP, param.wFecSP};
  // Each bound belongs to the higher class: 17 gives 30, and 18 gives 50.
  const uint32_t percent = loss_percent >= 18 ? 50 : loss_percent >= 10 ? 30 : 15;
  return {percent, percent, percent};
}

}  // namespace veltro
