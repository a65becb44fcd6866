#pragma once

#include "tests/fuzz/support/target.h"

namespace veltro::fuzz {

// Changes, adds or drops one field at any depth, and keeps every length around it true, which mutated bytes hardly ever
// do. False for what is no protobuf packet.
bool MutateProtobufPacket(CBIBuffer& packet, Random& random);

}  // namespace veltro::fuzz
