#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "keel/pack.h"
#include "zorsdk/transport/udt/udt_records.h"

namespace veltro {

// The sender's protocol logic: which sent packets are due again, and how many were lost. It owns no socket, thread or
// clock and is not thread-safe.
class ResendWindow {
 public:
  using Bytes = std::shared_ptr<const CBIBuffer>;

  // Packets that wait for their turn to be resent; beyond it the oldest turns are dropped.
  static constexpr size_t kMaxQueued = 50;

  void SetParams(const tagUdtSendParams& params);
  const tagUdtSendParams& params() const { return params_; }

  void SetTimerResend(bool on) { timer_resend_ = on; }
  void UpdateRTT(uint32_t sample);
  void RestartStatistics(uint32_t now) { last_statistic_ = now; }

  // A packet stays until it is acknowledged, too old or resent too often.
  void Add(uint32_t seq, Bytes packet, uint32_t now);
  void Acknowledge(uint32_t seq);

  // Returns the packets to send again now.
  std::vector<Bytes> Tick(uint32_t now);

  const tagUdtSendStat& statistics() const { return statistics_; }

 private:
  static constexpr tagUdtSendParams kDefaults{.wQueuePeriod = 2000,
                                              .wResendMin = 200,
                                              .wResendMax = 2000,
                                              .wRTTDelta = 150,
                                              .wMaxResendCnt = 5,
                                              .wTimerResendCnt = 10,
                                              .wStatPeriod = 2000};

  struct tagUDTSendPacket {
    Bytes bytes;
    uint32_t first_sent = 0;
    uint32_t last_sent = 0;
    uint32_t resends = 0;
  };

  struct tagUDTSendLoss {
    uint32_t sent = 0;
    bool acknowledged = false;
  };

  void QueueOverdue(uint32_t now);
  void JudgeLosses(uint32_t now);

  tagUdtSendParams params_ = kDefaults;
  bool timer_resend_ = true;
  uint32_t rtt_estimate_ = 150;
  uint32_t timeout_ = 200;

  std::map<uint32_t, tagUDTSendPacket> packets_;
  std::deque<Bytes> queue_;

  std::map<uint32_t, tagUDTSendLoss> losses_;
  uint32_t last_statistic_ = 0;
  tagUdtSendStat statistics_;
};

}  // namespace veltro
