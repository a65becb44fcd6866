#pragma once

#include "keel/pack.h"
#include "service/room/protocol.h"

namespace veltro::service {

// The body of the quality push for the member that sent this entry, in the entry's form: what the member proposed, and
// for the rest 48 kHz mono sound and 640x480 H.264 at 15 frames a second. Only the protobuf form can carry a proposal.
CBIBuffer QualitySettings(const Request& entry, bool datagram_layer);

}  // namespace veltro::service
