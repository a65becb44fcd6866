/*
 * Keeps copies of sent packets in a resend window and, every 50 ms, hands those that the window
 * finds due to the callback. Acknowledgements, round-trip samples and settings change the same
 * window under its lock, while the callback runs outside it. Ticks come only after Start has set
 * the timer.
 */
#include "zorsdk/transport/udt/udt_send.h"

#include "base/log_repeats.h"

namespace veltro {
namespace {

constexpr uint32_t kTickTimer = 1;
constexpr kl::Milliseconds kTickPeriod = 50ms;

}  // namespace

CZorUdtSend::CZorUdtSend(IUDTSendEventCallBack& callback)
    : callback_(callback), timer_(nullptr, [this](uint32_t) { OnTimer(); }) {}

bool CZorUdtSend::Start() {
  window_.With([](ResendWindow& window) { window.RestartStatistics(kl_gettickcount()); });
  // A timer that is already set counts as success and is left alone, so a repeated call does not
  // shift its ticks.
  return timer_.IsSet(kTickTimer) || timer_.SetTimer(kTickPeriod, kTickTimer, CKLTimer::kPeriodic);
}

void CZorUdtSend::UDTSetSendParams(const tagUdtSendParams& params) {
  // The settings are read back under the same lock, so the log line shows what the window holds
  // after this change, not what was asked for.
  const tagUdtSendParams stored = window_.With([&](ResendWindow& window) {
    window.SetParams(params);
    return window.params();
  });
  VELTRO_LOG_STATE(settings_, kLogTrace, "ZORSDK",
                   "UDT wQueuePeriod[%u] wResendMin[%u] wResendMax[%u] wRTTDelta[%u] wMaxResendCnt[%u] "
                   "wTimerResendCnt[%u]",
                   stored.wQueuePeriod, stored.wResendMin, stored.wResendMax, stored.wRTTDelta, stored.wMaxResendCnt,
                   stored.wTimerResendCnt);
}

void CZorUdtSend::SetTimerResend(bool on) {
  window_.With([on](ResendWindow& window) { window.SetTimerResend(on); });
}

void CZorUdtSend::UpdateRTT(uint32_t sample) {
  window_.With([sample](ResendWindow& window) { window.UpdateRTT(sample); });
}

// The clock is read under the lock, here and in the tick: a packet stamped later than a tick's `now` would look
// ancient.
void CZorUdtSend::SendData(ByteSpan packet, uint32_t seq) {
  // Copied before the lock is taken, to keep the locked part short. Shared ownership lets a tick
  // send the bytes outside the lock even if an acknowledgement drops the packet meanwhile.
  auto copy = std::make_shared<const CBIBuffer>(packet.begin(), packet.end());
  window_.With([&](ResendWindow& window) { window.Add(seq, std::move(copy), kl_gettickcount()); });
}

void CZorUdtSend::OnAck(std::span<const uint32_t> sequences) {
  // One lock covers the whole list, so a tick sees either none or all of these acknowledgements.
  window_.With([&](ResendWindow& window) {
    for (const uint32_t seq : sequences) window.Acknowledge(seq);
  });
}

tagUdtSendStat CZorUdtSend::GetStatistics() {
  return window_.With([](const ResendWindow& window) { return window.statistics(); });
}

void CZorUdtSend::OnTimer() {
  const auto due = window_.With([](ResendWindow& window) { return window.Tick(kl_gettickcount()); });
  for (const ResendWindow::Bytes& packet : due) {
    if (packet->empty()) ZOR_LOG("UDT ReSendRawData Empty buf");
    callback_.OnSendRawData(*packet);
  }
}

}  // namespace veltro
