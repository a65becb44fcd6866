#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltro {

// The audio settings of a server. The engine clamps what it cannot run; a 0 in the first five means its default.
struct tagAudioQosParam {
  uint32_t dwSampleRate = 0;  // Hz
  uint32_t dwCodecType = 0;
  uint32_t dwChannels = 0;
  uint32_t dwBitrate = 0;   // bit/s
  uint32_t dwDuration = 0;  // of one frame, ms
  uint32_t dwLoss = 0;      // to prepare for, percent
  uint32_t dwRECN = 0;
  uint32_t dwRECM = 0;
  uint32_t dwRateType = 0;
  uint32_t dwMTU = 0;
  uint8_t cAEC = 0;
  uint8_t cAGC = 0;
  uint8_t cNS = 0;
  uint8_t cDTX = 0;
  uint8_t cVAD = 0;
  uint8_t cLostFeedback = 0;
  uint32_t dwJitterMaxDelayLow = 0;   // ms
  uint32_t dwJitterMaxDelayHigh = 0;  // ms
  uint32_t dwJitterScale = 0;
  uint32_t dwJitterMinDelay = 0;  // ms
  uint8_t cReserved = 0;
  uint32_t dwReserved = 0;

  bool operator==(const tagAudioQosParam&) const = default;
};

// What was received from one sender. The comments give the ChannelInfo field in which a value is reported.
struct OXReportDef {
  uint32_t dwUinLow = 0;     // value1
  uint32_t dwUinHigh = 0;    // value2
  uint32_t dwPackets = 0;    // value5: received and lost
  uint32_t dwLost = 0;       // value3
  uint32_t dwJitter = 0;     // value4, ms
  uint32_t dwDelay = 0;      // value6: held in the jitter buffer, ms
  uint32_t dwConcealed = 0;  // value7: frames

  bool operator==(const OXReportDef&) const = default;
};

// What was received from all senders. The hello reports the first nine counters, in this order.
struct tagAudioQualityInfo {
  uint32_t dwPackets = 0;    // received and lost
  uint32_t dwLost = 0;       // packets
  uint32_t dwLossCount = 0;  // runs of lost packets
  uint32_t dwLate = 0;       // packets that came after their turn
  uint32_t dwConcealed = 0;  // frames
  uint32_t dwFlow = 0;       // kbit/s
  uint32_t dwJitter = 0;     // of the worst sender, ms
  uint32_t dwDelay = 0;      // held for the worst sender, ms
  uint32_t dwQuality = 0;    // the share of frames played without concealment, 0..50
  uint32_t dwSenders = 0;
  uint8_t cValid = 0;  // 1 when dwQuality rests on played frames
  std::vector<OXReportDef> vecChannels;

  bool operator==(const tagAudioQualityInfo&) const = default;
};

// The devices a caller has chosen: by id when that is not empty, else by index.
struct tagAudioDeviceIds {
  int32_t nRecID = 0;
  std::string strRecID;
  int32_t nPlayID = 0;
  std::string strPlayID;
};

}  // namespace veltro
