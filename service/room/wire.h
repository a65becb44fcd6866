#pragma once

#include <cstdint>
#include <optional>

#include "keel/pack.h"
#include "service/room/protocol.h"

// The server's side of the packet framings.
namespace veltro::service {

// The head of a packet to a client. Each framing writes the members it has a place for.
struct Head {
  Framing framing = Framing::kPush;
  uint16_t command = 0;
  uint32_t sequence = 0;
  uint64_t uin = 0;  // the receiver, but for media the sender
  uint32_t room_id = 0;
  uint32_t room_value = 0;
  int32_t result = 0;
  uint16_t timestamp = 0;
  uint8_t kind = 0;
  uint32_t packet_sequence = 0;
};

// Clients count their commands in 16 bits, so a sequence from here on marks the answer to a push, whatever its number.
inline constexpr uint32_t kFirstPushSequence = 0x10001;

inline constexpr size_t kLengthPrefixSize = 9;

// The length of the packet that starts with these kLengthPrefixSize bytes; nothing when none can.
std::optional<size_t> PacketLength(ByteSpan prefix);

// Nothing for a malformed packet. Unlike a client, the server checks both markers and the length.
std::optional<Request> Parse(ByteSpan packet);

// Empty when the body does not fit the framing.
CBIBuffer Frame(const Head& head, ByteSpan body);

}  // namespace veltro::service
