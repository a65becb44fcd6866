#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "keel/pack.h"
#include "zorsdk/transport/packets.h"
#include "zorsdk/transport/udt/udt_records.h"

// The datagram layer's packets. They come in two widths, named after that of the user id.
namespace veltro {

enum class UdtWidth { k32, k64 };

// The sub-commands of the 32-bit width.
enum UdtCommand : uint16_t {
  kUdtDataOut = 0xA1,
  kUdtDataOutAck = 0xA2,
  kUdtDataIn = 0xA4,
  kUdtDataInRequest = 0xA5,
  kUdtDataInRequestReply = 0xA6,
  kUdtDataInResend = 0xA8,
  kUdtDataOutEmpty = 0xAA,
};

// The 64-bit width has the same ones with this bit set.
inline constexpr uint16_t kUdtWideBit = 0x100;

constexpr uint16_t UdtSubCmd(UdtCommand command, UdtWidth width) {
  return width == UdtWidth::k64 ? command | kUdtWideBit : command;
}

// A stream packet with what the layer needs to put it in order. The 32-bit width carries no kind.
struct tagUdtPacket {
  tagStreamPacket stream;
  uint16_t wTimestamp = 0;
  uint8_t cKind = 0;
  uint32_t dwPacketSeq = 0;
};

// False when the packet is too long for its length field.
bool EncodeUdtPacket(UdtWidth width, const tagUdtPacket& packet, CBIPack& out);

// The body points into `bytes`. Fields that a short packet lacks are 0.
tagUdtPacket DecodeUdtPacket(UdtWidth width, ByteSpan bytes);

// The body of kUdtDataOutAck.
struct tagUdtAck {
  uint16_t wState = 0;  // 0 asks the sender to stop resending by time
  std::vector<uint32_t> sequences;
};

tagUdtAck DecodeUdtAck(ByteSpan body);

// How many entries of a kUdtDataInRequest fit the largest UDP datagram, in the wider form.
inline constexpr size_t kMaxRequestEntries = (65507 - 43 - 6) / 13;

CBIBuffer EncodeUdtRequest(UdtWidth width, std::span<const tagReplyData> missing);

}  // namespace veltro
