#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keel/pack.h"

namespace veltro::test {

// "02 01 2C" or "02012C" as bytes. Anything but hexadecimal digits only separates.
CBIBuffer Hex(std::string_view text);

// Bytes as "02 01 2C".
std::string ToHex(ByteSpan bytes);

// A packet in binary framing for that member and room, as a room server sends it.
CBIBuffer ServerPacket(uint32_t seq, uint16_t command, uint64_t uin, uint32_t room_id, ByteSpan rest = {});

}  // namespace veltro::test
