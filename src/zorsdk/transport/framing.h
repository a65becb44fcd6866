#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "keel/pack.h"

// The two frames that packets travel in. Integers are big-endian.
//
//   binary     02 | u16 total length | u32 sequence | u16 sub-command | fields of the packet's kind | body | 03
//   protobuf   28 | u32 head length | u32 body length | head | body | 29
namespace veltro {

inline constexpr uint8_t kBinaryHeadMarker = 0x02;
inline constexpr uint8_t kBinaryTailMarker = 0x03;
inline constexpr uint8_t kProtobufHeadMarker = 0x28;
inline constexpr uint8_t kProtobufTailMarker = 0x29;

// The sub-commands of media in plain framing.
inline constexpr uint16_t kStreamOut = 0x17;
inline constexpr uint16_t kStreamIn = 0x18;

// Both frames tell their length within so many bytes.
inline constexpr size_t kFrameHeaderSize = 9;

// The longest command packet. The binary frame states its length in 16 bits, and room servers hold the protobuf frame
// to the same bound: they drop a longer one and close the connection.
inline constexpr size_t kMaxCommandPacketSize = std::numeric_limits<uint16_t>::max();

// The length of the packet that begins with `header`. Nothing for too few bytes or an unknown marker.
std::optional<uint64_t> CheckPacketLength(ByteSpan header);

// What all binary packets begin with.
struct PacketHead {
  uint32_t seq = 0;
  uint16_t sub_cmd = 0;
};

// Nothing for a packet shorter than the shortest kind there is.
std::optional<PacketHead> DecodeHead(ByteSpan packet);

PacketHead ReadBinaryHead(CBIPackReader& reader);

// What is left to read, without the tail marker.
ByteSpan BinaryBody(const CBIPackReader& reader);

// Appends a binary packet whose own fields add_fields() writes. False when something is too long for its length field.
template <class AddFields>
bool AddBinaryPacket(CBIPack& out, PacketHead head, AddFields add_fields, ByteSpan body) {
  const size_t start = out.GetBufferOutLen();
  out.Adduint8(kBinaryHeadMarker);
  out.Adduint16(0);
  out.Adduint32(head.seq);
  out.Adduint16(head.sub_cmd);
  add_fields();

  const size_t length = out.GetBufferOutLen() - start + body.size() + sizeof kBinaryTailMarker;
  if (length > kMaxCommandPacketSize) return false;
  out.Setuint16(static_cast<uint16_t>(length), start + sizeof kBinaryHeadMarker);
  out.AddBuf(body);
  out.Adduint8(kBinaryTailMarker);
  return out.ok();
}

}  // namespace veltro
