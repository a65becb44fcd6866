/*
 * Converts media packets, acknowledgements and resend requests between their structs and their
 * wire form. Media packets and requests come in two widths, which differ in word size and in which
 * fields they carry, so each encoder and decoder must be given the width the peer uses. Fields are
 * written and read strictly in sequence, so a change to the order on one side needs the same
 * change on the other.
 */
#include "zorsdk/transport/udt/udt_packet.h"

#include "zorsdk/transport/framing.h"

// Behind the head that all binary packets share:
//
//   32 bits   u32 packet sequence | u32 uin | u32 room | u32 room value | u16 timestamp | u32 send time
//   64 bits                         u64 uin | u32 room | u32 room value | u16 timestamp | u64 send time |
//             u8 kind | u32 packet sequence | u16 length and extension
namespace veltro {
namespace {

void AddWord(CBIPack& out, UdtWidth width, uint64_t value) {
  // The narrow form keeps only the low 32 bits of the value.
  width == UdtWidth::k64 ? out.Adduint64(value) : out.Adduint32(static_cast<uint32_t>(value));
}

uint64_t GetWord(CBIPackReader& reader, UdtWidth width) {
  uint64_t wide = 0;
  uint32_t narrow = 0;
  width == UdtWidth::k64 ? reader.Getuint64(wide) : reader.Getuint32(narrow);
  // Only one of the two is read and the other stays zero, so the OR yields the value read.
  return wide | narrow;
}

}  // namespace

bool EncodeUdtPacket(UdtWidth width, const tagUdtPacket& packet, CBIPack& out) {
  const tagStreamPacket& stream = packet.stream;
  const auto add_fields = [&] {
    if (width == UdtWidth::k32) out.Adduint32(packet.dwPacketSeq);
    AddWord(out, width, stream.u64uin);
    out.Adduint32(stream.dwRoomID);
    out.Adduint32(stream.dwRoomValue);
    out.Adduint16(packet.wTimestamp);
    AddWord(out, width, stream.dwSendTime);
    // The narrow form ends here. It carries no kind, so a decoded narrow packet keeps the default
    // cKind.
    if (width == UdtWidth::k32) return;
    out.Adduint8(packet.cKind);
    out.Adduint32(packet.dwPacketSeq);
    // An empty extension still writes its length, which the decoder reads before the body.
    out.AddBufLenWord({});
  };
  return AddBinaryPacket(out, {stream.dwSeq, stream.wSubCmd}, add_fields, stream.body);
}

tagUdtPacket DecodeUdtPacket(UdtWidth width, ByteSpan bytes) {
  CBIPackReader reader(bytes);
  const PacketHead head = ReadBinaryHead(reader);
  tagUdtPacket packet{.stream = {.dwSeq = head.seq, .wSubCmd = head.sub_cmd}};
  tagStreamPacket& stream = packet.stream;
  if (width == UdtWidth::k32) reader.Getuint32(packet.dwPacketSeq);
  stream.u64uin = GetWord(reader, width);
  reader.Getuint32(stream.dwRoomID);
  reader.Getuint32(stream.dwRoomValue);
  reader.Getuint16(packet.wTimestamp);
  // Send times are kept in 32 bits, so the upper half of a wide one is dropped.
  stream.dwSendTime = static_cast<uint32_t>(GetWord(reader, width));
  if (width == UdtWidth::k64) {
    ByteSpan extension;
    reader.Getuint8(packet.cKind);
    reader.Getuint32(packet.dwPacketSeq);
    // The extension is not used, but reading it moves the reader on to the body.
    reader.GetBufLenWord(extension);
  }
  stream.body = BinaryBody(reader);
  return packet;
}

tagUdtAck DecodeUdtAck(ByteSpan body) {
  CBIPackReader reader(body);
  tagUdtAck ack;
  reader.Getuint16(ack.wState);
  // Sequence numbers are 32 bits wide in either form, so an acknowledgement needs no width.
  reader.GetRun<uint16_t>(ack.sequences, [&](uint32_t& seq) { reader.Getuint32(seq); });
  return ack;
}

CBIBuffer EncodeUdtRequest(UdtWidth width, std::span<const tagReplyData> missing) {
  CBIPack out;
  // An entry takes 8 bytes in the narrow form and 13 in the wide one, which adds the kind.
  out.AddRun<uint16_t>(missing, [&](const tagReplyData& entry) {
    AddWord(out, width, entry.u64uin);
    if (width == UdtWidth::k64) out.Adduint8(entry.cKind);
    out.Adduint32(entry.dwPacketSeq);
  });
  out.Adduint32(0);
  return out.GetBufferOut();
}

}  // namespace veltro
