// The settings that the member proposes to the room server when it enters.
#pragma once

#include <cstdint>
#include <optional>

#include "zorsdk/records/control.h"

namespace veltro {

// A member of these records that holds this value is left out of the proposal. A 0 is sent.
inline constexpr uint32_t kParamNotGiven = 0xFFFFFFFF;

struct tagAudParam {
  uint32_t dwCodec = 0;
  uint32_t dwFs = 0;
  uint32_t dwCh = 0;
  uint32_t dwDuration = 0;  // of a frame, ms
  uint32_t dwBitrate = 0;   // bit/s
  uint32_t dwAecFlag = 0;
  uint32_t dwAgcFlag = 0;
  uint32_t dwAnsFlag = 0;
  uint32_t dwVadFlag = 0;
  uint32_t dwFecFlag = 0;
  uint32_t dwAudJitterMinMaxDelayMs = 0;
  uint32_t dwAudJitterMaxMaxDelayMs = 0;
  uint32_t dwAudJitterScale = 0;
  uint32_t dwAudJitterMinDelayMs = 0;

  bool operator==(const tagAudParam&) const = default;
};

// Bit rates are in kbit/s.
struct tagVideoParam {
  uint32_t dwProto = 0;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwFps = 0;
  uint32_t dwBitrate = 0;
  uint32_t dwMaxqp = 0;
  uint32_t dwMinqp = 0;
  uint32_t dwGop = 0;
  uint32_t dwClarityswh = 0;
  uint32_t dwClaritygrade = 0;
  uint32_t dwFecswh = 0;
  uint32_t dwMaxwidth = 0;
  uint32_t dwMaxheight = 0;
  uint32_t dwMaxbitrate = 0;
  uint32_t dwMinbitrate = 0;
  uint32_t dwSmallVideSwh = 0;
  uint32_t dwAnchorType = 0;

  bool operator==(const tagVideoParam&) const = default;
};

struct tagSpeciUDTParam : tagUDTParam {
  uint32_t dwSwitch = 0;
  uint32_t dwTimelineDelta = 0;  // the receiver's initial delay in ms; never sent

  bool operator==(const tagSpeciUDTParam&) const = default;
};

struct tagSpeciParam {
  std::optional<tagSpeciUDTParam> pSpeciUDTParam;
  std::optional<tagVideoParam> pSpeciVidParam;
  std::optional<tagAudParam> pSpeciAudParam;

  bool operator==(const tagSpeciParam&) const = default;
};

}  // namespace veltro
