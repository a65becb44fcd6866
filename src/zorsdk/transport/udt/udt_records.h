#pragma once

#include <cstdint>

namespace veltro {

// How the datagram layer's sender resends. Times are milliseconds; a value below its floor is raised to it, and a count
// or a statistics period of 0 means the default.
struct tagUdtSendParams {
  uint16_t wQueuePeriod = 0;     // how long a packet is worth resending; at least 500
  uint16_t wResendMin = 0;       // lower bound of the retransmission timeout; at least 200
  uint16_t wResendMax = 0;       // its upper bound; at least 500
  uint16_t wRTTDelta = 0;        // added to the round-trip estimate; at least 150
  uint16_t wMaxResendCnt = 0;    // resends of one packet
  uint16_t wTimerResendCnt = 0;  // resends in one tick
  uint16_t wStatPeriod = 0;

  bool operator==(const tagUdtSendParams&) const = default;
};

// How the datagram layer's receiver buffers and asks for resends. Times are milliseconds; 0 leaves a value as it is.
struct tagUdtRecvParams {
  uint16_t wDelayLimit = 0;       // the most that the playout margin adapts to; at least 500
  uint16_t wGapWait = 0;          // how long a gap may be mere reordering; at least 200
  uint16_t wRequestInterval = 0;  // at least 100
  uint16_t wTimeout = 0;          // sent by the server, not used
  uint16_t wStatPeriod = 0;
  uint16_t wInitialMargin = 0;  // the playout margin that a new source starts with

  bool operator==(const tagUdtRecvParams&) const = default;
};

// In hundredths of a per cent.
constexpr uint32_t LossRate(uint32_t lost, uint32_t total) { return total == 0 ? 0 : uint64_t{lost} * 10000 / total; }

// The sender's last statistics period.
struct tagUdtSendStat {
  uint32_t dwLossRate = 0;
  uint32_t dwJudged = 0;
  uint32_t dwAcked = 0;
  uint32_t dwLossMark = 0;  // 100 when the loss rate is not 0

  bool operator==(const tagUdtSendStat&) const = default;
};

// The receiver's last statistics period.
struct tagUdtRecvStat {
  uint32_t dwLossRate = 0;
  uint32_t dwExpected = 0;
  uint32_t dwReceived = 0;
  uint32_t dwLossPerHole = 0;  // packets lost per gap, times 100

  bool operator==(const tagUdtRecvStat&) const = default;
};

// One packet that the receiver asks the server to send again.
struct tagReplyData {
  uint64_t u64uin = 0;
  uint8_t cKind = 0;
  uint32_t dwPacketSeq = 0;

  bool operator==(const tagReplyData&) const = default;
};

}  // namespace veltro
