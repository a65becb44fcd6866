#include "zorsdk/videologic/qos/flow_ctrl_records.h"

#include <string>

#include "keel/text.h"

namespace veltro {

void LogFlowCtrlParam(LogRepeats& repeats, const char* module, const char* prefix, const tagLocalFlowCtrlParam& param,
                      UdtLosses udt) {
  VELTRO_LOG_EACH_VALUE(repeats, kLogTrace, module,
                        "%swDefaultRate[%hu] wHighRate[%hu] wLowRate[%hu] wAdjustPeriod[%hu]", prefix,
                        param.wDefaultRate, param.wHighRate, param.wLowRate, param.wAdjustPeriod);
  VELTRO_LOG_EACH_VALUE(
      repeats, kLogTrace, module,
      "%swAscendLostRate[%hu] wDescendLostRate[%hu] wAscendDelay[%hu] wDescendDelay[%hu] wAscendRate[%hu] "
      "wDescendRate[%hu]",
      prefix, param.wAscendLostRate, param.wDescendLostRate, param.wAscendDelay, param.wDescendDelay, param.wAscendRate,
      param.wDescendRate);
  const std::string losses = kl::Format(" wUdtUpLoss[%hu] wUdtDownLoss[%hu]]", param.wUdtUpLoss, param.wUdtDownLoss);
  VELTRO_LOG_EACH_VALUE(repeats, kLogTrace, module, "%sw1stDescendRate[%hu] w10AscendRate[%hu] w5DescendRate[%hu%s%s",
                        prefix, param.w1stDescendRate, param.w10AscendRate, param.w5DescendRate,
                        udt == UdtLosses::kShownAfterOpenBracket ? "" : "]",
                        udt == UdtLosses::kOmitted ? "" : losses.c_str());
  VELTRO_LOG_EACH_VALUE(repeats, kLogTrace, module, "%swGop[%hu] wFecI[%hu] wFecP[%hu] wFecSP[%hu] wQP[%hu]", prefix,
                        param.wGop, param.wFecI, param.wFecP, param.wFecSP, param.wQP);
}

FecPercents ChooseFec(const tagLocalFlowCtrlParam& param, uint32_t loss_percent) {
  if (param.wFecI != 0) return {param.wFecI, param.wFecP, param.wFecSP};
  const uint32_t percent = loss_percent >= 18 ? 50 : loss_percent >= 10 ? 30 : 15;
  return {percent, percent, percent};
}

}  // namespace veltro
