#include "zorsdk/transport/framing.h"

namespace veltro {
namespace {

constexpr size_t kMinBinaryPacketSize = 22;  // a push without a body

}  // namespace

std::optional<uint64_t> CheckPacketLength(ByteSpan header) {
  if (header.size() < kFrameHeaderSize) return std::nullopt;
  switch (header[0]) {
    case kBinaryHeadMarker:
      return LoadInteger<uint16_t>(&header[1]);
    case kProtobufHeadMarker:
      return uint64_t{kFrameHeaderSize} + LoadInteger<uint32_t>(&header[1]) + LoadInteger<uint32_t>(&header[5]) +
             sizeof kProtobufTailMarker;
    default:
      return std::nullopt;
  }
}

std::optional<PacketHead> DecodeHead(ByteSpan packet) {
  if (packet.size() < kMinBinaryPacketSize) return std::nullopt;
  CBIPackReader reader(packet);
  return ReadBinaryHead(reader);
}

PacketHead ReadBinaryHead(CBIPackReader& reader) {
  PacketHead head;
  reader.Skip(sizeof kBinaryHeadMarker + sizeof(uint16_t));
  reader.Getuint32(head.seq);
  reader.Getuint16(head.sub_cmd);
  return head;
}

ByteSpan BinaryBody(const CBIPackReader& reader) {
  // Behind a field that was cut short there is no body, only the rest of that field.
  const ByteSpan rest = reader.rest();
  return reader.ok() && !rest.empty() ? rest.first(rest.size() - sizeof kBinaryTailMarker) : ByteSpan();
}

}  // namespace veltro
