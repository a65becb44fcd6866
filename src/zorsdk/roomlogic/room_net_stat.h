#pragma once

#include <cstdint>

#include "zorsdk/records/network_addr.h"

namespace veltro {

// How the line to the room server did over the last hello interval. A loss is in hundredths of a percent, a gap is the
// mean length of a run of lost packets in hundredths.
struct tagRoomNetStat {
  uint32_t dwSendKbps = 0;
  uint32_t dwSendPacketRate = 0;  // per second
  uint16_t wSendLoss = 0;         // as the server saw it
  uint16_t wSendGap = 0;          // likewise

  uint32_t dwRecvKbps = 0;
  uint32_t dwRecvPacketRate = 0;
  uint16_t wRecvLoss = 0;
  uint16_t wRecvGap = 0;

  uint16_t wCpuUsage = 0;  // hundredths of a percent, as the client put it into the hello
  uint32_t dwRtt = 0;      // ms

  bool bUdtSend = false;  // whether the datagram layer has a sender; its two figures count only then
  bool bUdtRecv = false;
  uint16_t wUdtSendLoss = 0;
  uint16_t wUdtSendGap = 0;
  uint16_t wUdtRecvLoss = 0;
  uint16_t wUdtRecvGap = 0;

  tagNetworkAddr stServer;

  bool operator==(const tagRoomNetStat&) const = default;
};

}  // namespace veltro
