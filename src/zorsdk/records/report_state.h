// The quality reports that travel with each hello.
#pragma once

#include <cstdint>
#include <vector>

#include "avox/audio_records.h"
#include "avox/video_records.h"

namespace veltro {

// The numbered members of both reports are named after their fields on the wire.

// The first nine values are the counters of a `tagAudioQualityInfo`, in their order.
struct tagAudioReportState {
  uint32_t value1 = 0;  // packets in total
  uint32_t value2 = 0;  // packets lost
  uint32_t value3 = 0, value4 = 0, value5 = 0, value6 = 0, value7 = 0, value8 = 0, value9 = 0, value10 = 0;
  std::vector<OXReportDef> vecChannels;

  bool operator==(const tagAudioReportState&) const = default;
};

struct tagVideoReportState {
  uint32_t value1 = 0;  // sum of the encoders' value7
  uint32_t value2 = 0;  // sum of the decoders' value5
  uint32_t value3 = 0;  // sum of the decoders' value6
  uint32_t value4 = 0;
  uint32_t value5 = 0;  // round trip of the last hello, ms
  uint32_t value6 = 0;  // sum of the decoders' value11
  uint32_t value7 = 0;
  uint32_t value8 = 0;  // uplink loss in 1/10000
  std::vector<tagVideoSendStat> vecEncStates;
  std::vector<tagVideoRecvStat> vecDecStates;

  bool operator==(const tagVideoReportState&) const = default;
};

}  // namespace veltro
