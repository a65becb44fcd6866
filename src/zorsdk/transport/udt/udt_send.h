#pragma once

#include <cstdint>
#include <span>

#include "base/log_repeats.h"
#include "keel/ref_count.h"
#include "keel/sync.h"
#include "keel/timer.h"
#include "zorsdk/transport/udt/resend_window.h"

namespace veltro {

class IUDTSendEventCallBack {
 public:
  // On the sender's timer thread, without its lock.
  virtual void OnSendRawData(ByteSpan packet) = 0;

 protected:
  ~IUDTSendEventCallBack() = default;
};

// The datagram layer's sender: a ResendWindow behind a lock, with a timer. Any thread.
class CZorUdtSend final : public CRefCountSafe {
 public:
  explicit CZorUdtSend(IUDTSendEventCallBack& callback);

  // Starting again only restarts the statistics period. False, with errno saying why, when the timer's thread could
  // not be made; the sender then keeps and resends nothing.
  bool Start();
  // Afterwards the callback is neither called nor running.
  void Stop() { timer_.KillTimer(CKLTimer::kAllTimers); }

  void UDTSetSendParams(const tagUdtSendParams& params);
  void SetTimerResend(bool on);
  void UpdateRTT(uint32_t sample);

  // Keeps a copy of a packet that the caller sends itself.
  void SendData(ByteSpan packet, uint32_t seq);
  void OnAck(std::span<const uint32_t> sequences);

  tagUdtSendStat GetStatistics();

 private:
  void OnTimer();

  IUDTSendEventCallBack& callback_;
  kl::Guarded<ResendWindow> window_;
  LogRepeats settings_;  // of the line on the settings in force, which a server may push without end
  CKLTimer timer_;
};

}  // namespace veltro
