// The inner formats of the quality push's buffers. Their integers are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "keel/pack.h"
#include "zorsdk/videologic/qos/flow_ctrl_records.h"

namespace veltro {

struct tagVideoEncInfo {
  uint16_t wWidth = 0;
  uint16_t wHeight = 0;
  uint16_t wBitrate = 0;  // kbit/s
  uint16_t wFPS = 0;
  bool operator==(const tagVideoEncInfo&) const = default;
};

using VideoEncList = std::vector<tagVideoEncInfo>;

// Each overwrites the parameters that the buffer covers. The encode list is returned only when all of it is there.
std::optional<VideoEncList> ReadUdtQosParam(ByteSpan buffer, tagLocalFlowCtrlParam& param);
std::optional<VideoEncList> ReadSubMediaQosParam(ByteSpan buffer, tagLocalFlowCtrlParam& param);
void ReadSubVideoQosParam(ByteSpan buffer, tagLocalFlowCtrlParam& param);

// Whether the datagram layer is on, if the buffer says.
std::optional<bool> ReadUdtSwitch(ByteSpan buffer);

}  // namespace veltro
