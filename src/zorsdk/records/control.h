// The settings that the room server pushes to the member.
#pragma once

#include <cstdint>
#include <optional>

#include "avox/audio_records.h"
#include "avox/video_records.h"

namespace veltro {

// The server sends a complete parameter set, which the media engine takes as it is.
using tagAudioControl = tagAudioQosParam;

// The settings of one outgoing video stream. I, SP and P name the kinds of frame.
struct tagViewStruct {
  uint32_t dwReserved = 0;
  uint32_t dwCodecType = 0;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwFps = 0;
  uint32_t dwBitrate = 0;
  uint32_t dwGt = 0;
  uint32_t dwGop = 0;
  uint32_t dwFecType = 0;
  uint32_t dwIFecPercent = 0;
  uint32_t dwSPFecPercent = 0;
  uint32_t dwIMtu = 0;
  uint32_t dwMinQp = 0;
  uint32_t dwMaxQp = 0;
  uint32_t dwEncMode = 0;
  uint32_t dwUseHWAccelerate = 0;
  uint32_t dwPFecPercent = 0;
  uint32_t dwSPMtu = 0;
  uint32_t dwPMtu = 0;
  uint32_t dwIFecMinPkg = 0;
  uint32_t dwSPFecMinPkg = 0;
  uint32_t dwPFecMinPkg = 0;
  uint32_t dwIMinPkgSize = 0;
  uint32_t dwSPMinPkgSize = 0;
  uint32_t dwPMinPkgSize = 0;
  uint32_t dwUseRateTune = 0;
  uint32_t dwClaritySwitch = 0;
  uint32_t dwClarityGrade = 0;
  uint32_t dwResetEncode = 0;  // not 0: the encoder is to start afresh
  uint32_t dwDoubleTrack = 0;  // second stream only

  bool operator==(const tagViewStruct&) const = default;
};

struct tagVideoControl {
  std::optional<tagViewStruct> bigStream;
  std::optional<tagViewStruct> smallStream;
  std::optional<tagViewStruct> subStream;

  bool operator==(const tagVideoControl&) const = default;
};

using tagVideoQosPush = tagVideoControl;

// Takes over the settings that all streams share. The two stream records of `param` are the caller's to fill.
void StreamQosToParam(const tagViewStruct& view, tagVideoQosParam& param);

// The settings of the reliable datagram layer. Times are in ms.
struct tagUDTParam {
  uint32_t dwSendq = 0;  // how long the sender keeps a packet for resending
  uint32_t dwMinResend = 0;
  uint32_t dwMaxResend = 0;
  uint32_t dwRtt = 0;  // allowance on top of the measured round trip
  uint32_t dwReget1 = 0;
  uint32_t dwReget2 = 0;
  uint32_t dwTimeout = 0;
  uint32_t dwRecvq = 0;  // the receiver's longest delay
  uint32_t dwFlag = 0;   // low byte not 0: the layer is on
  uint32_t dwResendCnt = 0;
  uint32_t dwTimerResendCnt = 0;

  bool operator==(const tagUDTParam&) const = default;
};

}  // namespace veltro
