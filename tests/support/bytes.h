#pragma once

#include <string>
#include <string_view>

#include "keel/pack.h"

namespace veltro::test {

// "02 01 2C" or "02012C" as bytes. Anything but hexadecimal digits only separates.
CBIBuffer Hex(std::string_view text);

// Bytes as "02 01 2C".
std::string ToHex(ByteSpan bytes);

}  // namespace veltro::test
