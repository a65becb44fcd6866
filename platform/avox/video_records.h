#pragma once

#include <cstdint>

namespace veltro {

inline constexpr uint32_t kVideoCodecNone = 1;  // the stream is not sent
inline constexpr uint32_t kVideoCodecVP8 = 2;
inline constexpr uint32_t kVideoCodecH264 = 5;

// The encoder settings of one outgoing stream.
struct tagVideoStreamQos {
  uint32_t dwCodecType = kVideoCodecNone;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwFps = 0;
  uint32_t dwBitrate = 0;  // kbit/s
  uint32_t dwGt = 1;
  uint32_t dwMinQp = 0;  // on H.264's scale, for both codecs
  uint32_t dwMaxQp = 0;

  bool operator==(const tagVideoStreamQos&) const = default;
};

struct tagVideoQosParam {
  tagVideoStreamQos oBigStream;
  tagVideoStreamQos oSmallStream;
  uint32_t uiFecType = 0;
  uint32_t uiIMtu = 0;
  uint32_t uiSPMtu = 0;
  uint32_t uiPMtu = 0;
  uint32_t uiIFecPrecent = 0;
  uint32_t uiSPFecPercent = 0;
  uint32_t uiPFecPercent = 0;
  uint32_t uiIFecMinPkg = 0;
  uint32_t uiSPFecMinPkg = 0;
  uint32_t uiPFecMinPkg = 0;
  uint32_t uiIMinPkgSize = 0;
  uint32_t uiSPMinPkgSize = 0;
  uint32_t uiPMinPkgSize = 0;
  uint32_t uiGop = 0;  // frames from one key frame to the next
  uint32_t uiReserved1 = 0;
  uint32_t uiReserved2 = 0;
  uint32_t uiEncMode = 0;
  uint32_t uiUseHWAccelerate = 0;
  uint32_t uiUseRateTune = 0;
  uint32_t uiReserved3 = 0;
  uint32_t uiReserved4 = 0;
  uint32_t uiFms = 0;

  bool operator==(const tagVideoQosParam&) const = default;
};

// One outgoing stream, under the names of the VideoEncState fields that report it.
struct tagVideoSendStat {
  uint32_t value1 = 0;  // codec
  uint32_t value2 = 0;  // width
  uint32_t value3 = 0;  // height
  uint32_t value4 = 0;  // frames a second
  uint32_t value5 = 0;  // frames
  uint32_t value6 = 0;  // key frames
  uint32_t value7 = 0;  // kbit/s
  uint32_t value8 = 0;  // blocks
  uint32_t dwNotReported = 0;
  uint32_t value9 = 0;  // the bitrate aimed at, kbit/s

  bool operator==(const tagVideoSendStat&) const = default;
};

// One incoming stream, under the names of the VideoDecState fields that report it.
struct tagVideoRecvStat {
  uint64_t id1 = 0;      // the member; the caller's to fill
  uint32_t value2 = 0;   // 1 camera, 2 second stream; the caller's to fill
  uint32_t value3 = 0;   // width
  uint32_t value4 = 0;   // height
  uint32_t value5 = 0;   // blocks received
  uint32_t value6 = 0;   // blocks lost
  uint32_t value7 = 0;   // codec
  uint32_t value8 = 0;   // frames a second
  uint32_t value9 = 0;   // frames decoded
  uint32_t value10 = 0;  // frames that failed to decode
  uint32_t value11 = 0;  // kbit/s received
  uint32_t value12 = 0;  // kbit/s decoded
  uint32_t value13 = 0;  // jitter, ms
  uint32_t value14 = 0;  // from a frame's first block to its picture, ms
  uint32_t value15 = 0;
  uint32_t value16 = 0;
  uint32_t value17 = 0;
  uint32_t value18 = 0;  // as tagVideoRecvQuality::dwAvgQuality
  uint32_t value19 = 0;  // as tagVideoRecvQuality::dwQuality1

  bool operator==(const tagVideoRecvStat&) const = default;
};

struct tagVideoStreamQuality {
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwCodecType = 0;  // printed first in the quality tips
  uint32_t dwFps = 0;
  uint32_t dwBitrate = 0;  // kbit/s

  bool operator==(const tagVideoStreamQuality&) const = default;
};

// The send side as the quality tips print it. Figures that the engine does not measure stay 0.
struct tagVideoSendQuality {
  uint32_t dwCaptureFps = 0;
  uint32_t dwFecI = 0;
  uint32_t dwFecSP = 0;
  tagVideoStreamQuality oBigStream;
  tagVideoStreamQuality oSmallStream;
  uint32_t dwAvgQualityV = 0;
  uint32_t dwAvgQualityM = 0;
  uint32_t dwAvgQualityA = 0;
  uint32_t dwStreams = 0;        // "STnSB": the streams being sent,
  uint32_t dwTargetBitrate = 0;  // the kbit/s aimed at
  uint32_t dwSentBitrate = 0;    // and the kbit/s sent
  uint32_t dwLoss = 0;           // of the uplink, in 0.01 %; the caller's to fill

  bool operator==(const tagVideoSendQuality&) const = default;
};

// One incoming stream as the quality tips print it. Figures that the engine does not measure stay 0.
struct tagVideoRecvQuality {
  float fLoss = 0;        // in 0.01 %
  uint32_t dwJitter = 0;  // ms
  uint32_t dwRecvBitrate = 0;
  uint32_t dwDecodeBitrate = 0;  // both kbit/s
  uint32_t dwFps = 0;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwCodecType = 0;
  uint32_t dwPackets = 0;
  uint32_t dwDelay = 0;  // ms
  uint32_t dwAvgQuality = 0;
  uint32_t dwQuality1 = 0;
  uint32_t dwFree = 0;
  uint8_t cValid = 0;  // of the two qualities, in totals over several streams

  bool operator==(const tagVideoRecvQuality&) const = default;
};

// A picture whose pixels belong to somebody else.
struct tagBITMAP {
  int32_t bmType = 0;
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
  int32_t bmWidthBytes = 0;
  uint16_t bmPlanes = 0;
  uint16_t bmBitsPixel = 0;
  const uint8_t* bmBits = nullptr;
};

}  // namespace veltro
