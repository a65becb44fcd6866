#pragma once

#include <optional>

#include "keel/pack.h"
#include "zorsdk/records/body_ext.h"
#include "zorsdk/transport/packets.h"

// The protobuf frame and its head. The body is carried as bytes.
namespace veltro {

// False, with nothing written, when the head cannot be built or the frame would be longer than kMaxCommandPacketSize.
bool EncodePBFrame(const tagPBCmdPacket& packet, const std::optional<tagSimpleBodyExt>& extension, CBIPack& out);

// What cannot be read keeps its preset.
tagPBCmdPacket DecodePBFrame(ByteSpan bytes);

}  // namespace veltro
