#include "zorsdk/roomlogic/udt_settings.h"

#include "base/log.h"
#include "zorsdk/records/ability_option.h"

namespace veltro {
namespace {

// The enable byte and all values but the last.
constexpr size_t kMinBinaryBlock = 17;
constexpr uint16_t kDefaultTimelineDelta = 1500;

constexpr uint16_t Low16(uint32_t value) { return static_cast<uint16_t>(value); }

void Apply(ICoreCsProcessor* processor, const tagUDTParam& param, uint16_t timeline_delta,
           std::optional<bool> wide_ids) {
  if (!processor || static_cast<uint8_t>(param.dwFlag) == 0) return;

  // The sender is asked for while the layer may still be off, so the first push creates none: a server that wants
  // its media acknowledged pushes twice.
  processor->EnableUdtSend(true);
  if (wide_ids) processor->EnableUDT_V2(*wide_ids);
  processor->EnableUdt(true);
  processor->SetUdtParams(tagUdtSendParams{.wQueuePeriod = Low16(param.dwSendq),
                                           .wResendMin = Low16(param.dwMinResend),
                                           .wResendMax = Low16(param.dwMaxResend),
                                           .wRTTDelta = Low16(param.dwRtt),
                                           .wMaxResendCnt = Low16(param.dwResendCnt),
                                           .wTimerResendCnt = Low16(param.dwTimerResendCnt)},
                          tagUdtRecvParams{.wDelayLimit = Low16(param.dwRecvq),
                                           .wGapWait = Low16(param.dwReget1),
                                           .wRequestInterval = Low16(param.dwReget2),
                                           .wTimeout = Low16(param.dwTimeout),
                                           .wInitialMargin = timeline_delta});
}

}  // namespace

bool CUdtSettings::FillUDTLimit(tagZorAbilityOption& option) const {
  std::optional<tagSpeciUDTParam> param = proposal_.Get();
  if (!param) return false;

  auto& target = option.stSpeciParam.pSpeciUDTParam;
  param->dwTimelineDelta = target ? target->dwTimelineDelta : 0;
  target = param;
  ZOR_LOG(
      "FillUDTSpeciLimit Sendq:%d MinResend:%d MaxResend:%d Rtt:%d Reget1:%d Reget2:%d Timeout:%d Recvq:%d Flag:%d "
      "ResendCnt:%d TimerResendCnt:%d",
      param->dwSendq, param->dwMinResend, param->dwMaxResend, param->dwRtt, param->dwReget1, param->dwReget2,
      param->dwTimeout, param->dwRecvq, param->dwFlag, param->dwResendCnt, param->dwTimerResendCnt);
  return true;
}

void CUdtSettings::EnableUDTV2(bool on) {
  if (const auto processor = link_.processor()) processor->EnableUDT_V2(on);
  wide_ids_ = on;
}

void CUdtSettings::OnRecv0x1BUdtParam(ByteSpan block) const {
  if (block.size() < kMinBinaryBlock) return;

  tagUDTParam param{.dwFlag = block.front()};
  CBIPackReader reader(block.subspan(1));
  for (uint32_t* field : {&param.dwSendq, &param.dwMinResend, &param.dwMaxResend, &param.dwRtt, &param.dwReget1,
                          &param.dwReget2, &param.dwTimeout, &param.dwRecvq, &param.dwResendCnt}) {
    uint16_t value = 0;
    reader.Getuint16(value);
    *field = value;
  }
  Apply(link_.processor(), param, 0, std::nullopt);
}

void CUdtSettings::OnReceiveUDTParamPb(const tagUDTParam& param) const {
  const std::optional<tagSpeciUDTParam> proposal = proposal_.Get();
  const uint16_t timeline_delta = proposal ? Low16(proposal->dwTimelineDelta) : kDefaultTimelineDelta;
  VELTRO_LOG_REPEATED(
      repeats_, 0, kLogTrace, "ZORSDK",
      "qos udt_sendq %u min_resend %u max_resend %u rtt %u reget1 %u reget2 %u timeout %u recvq %u resend_cnt %u "
      "timer_resend_cnt %u wTimelineDelta %u",
      param.dwSendq, param.dwMinResend, param.dwMaxResend, param.dwRtt, param.dwReget1, param.dwReget2, param.dwTimeout,
      param.dwRecvq, param.dwResendCnt, param.dwTimerResendCnt, timeline_delta);
  Apply(link_.processor(), param, timeline_delta, wide_ids_.load());
}

}  // namespace veltro
