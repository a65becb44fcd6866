#pragma once

#include <cstdint>
#include <optional>

#include "client/config/av_config_value.h"
#include "zorsdk/records/speci_param.h"

namespace veltro::av {

// What the configuration has the member propose to a room's server. A record is missing when its section is.
struct EncoderParams {
  std::optional<tagAudParam> audio;
  std::optional<tagVideoParam> video;
  std::optional<tagSpeciUDTParam> udt;  // also missing while the section switches the datagram layer off
};

// Reads the entry whose role is the room's number in decimal, or the default entry when that lacks any section. Any
// tree will do: a value of the wrong type counts as missing. Logs the records.
EncoderParams ReadEncoderParams(const AVConfigValue& tree, uint32_t relation_id);

}  // namespace veltro::av
