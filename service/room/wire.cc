#include "service/room/wire.h"

#include "group_video_access.pb.h"

namespace veltro::service {
namespace {

namespace pb = im::groupvideo::access;

constexpr uint8_t kBinaryStart = 0x02;
constexpr uint8_t kBinaryEnd = 0x03;
constexpr uint8_t kProtobufStart = '(';
constexpr uint8_t kProtobufEnd = ')';
constexpr size_t kMaxPacketSize = 0xFFFF;

// A speed test has the same number in both widths. The narrow one repeats the sequence, and its body's length adds up.
bool IsNarrowSpeedTest(ByteSpan packet) {
  constexpr size_t kHeadSize = 31;
  constexpr size_t kEmptySize = kHeadSize + 4 + 1;
  return packet.size() >= kEmptySize && LoadInteger<uint32_t>(&packet[3]) == LoadInteger<uint32_t>(&packet[9]) &&
         LoadInteger<uint32_t>(&packet[kHeadSize]) == packet.size() - kEmptySize;
}

Framing BinaryFraming(const Request& request, ByteSpan packet) {
  switch (request.command) {
    case cmd::kMediaUp:
      return Framing::kStream;
    case cmd::kDataUp:
    case cmd::kResendRequest:
      return Framing::kDatagram;
    case cmd::kDataUp + cmd::kWide:
    case cmd::kResendRequest + cmd::kWide:
      return Framing::kWideDatagram;
    case cmd::kSpeedTest:
      return IsNarrowSpeedTest(packet) ? Framing::kDatagram : Framing::kWideDatagram;
    default:
      return request.sequence >= kFirstPushSequence ? Framing::kPush : Framing::kCommand;
  }
}

bool ReadBinary(CBIPackReader& in, ByteSpan packet, Request& request) {
  in.Skip(2);
  in.Getuint32(request.sequence);
  in.Getuint16(request.command);
  request.framing = BinaryFraming(request, packet);

  uint32_t word = 0;
  if (request.framing == Framing::kDatagram) {
    in.Getuint32(request.packet_sequence);
    in.Getuint32(word);
    request.uin = word;
  } else {
    in.Getuint64(request.uin);
  }
  in.Getuint32(request.room_id);
  in.Getuint32(request.room_value);

  ByteSpan extension;
  switch (request.framing) {
    case Framing::kPush:
      in.Getuint32(word);
      request.result = static_cast<int32_t>(word);
      break;
    case Framing::kStream:
      in.Getuint32(word);
      request.timestamp = static_cast<uint16_t>(word);
      break;
    case Framing::kDatagram:
      in.Getuint16(request.timestamp);
      in.Skip(4);  // send time
      break;
    case Framing::kWideDatagram:
      in.Getuint16(request.timestamp);
      in.Skip(8 + 1);  // send time, and the kind that the block states as well
      in.Getuint32(request.packet_sequence);
      in.GetBufLenWord(extension);
      break;
    default:
      in.GetBufLenByte(request.key);
  }
  return in.ok();
}

bool ReadProtobuf(CBIPackReader& in, Request& request) {
  uint32_t head_size = 0;
  in.Getuint32(head_size);
  in.Skip(4);
  in.GetBuf(request.head, head_size);

  pb::GroupVideoHead message;
  if (!in.ok() || !message.ParseFromArray(request.head.data(), static_cast<int>(request.head.size()))) return false;
  const pb::AccessHead& head = message.access_head();
  request.framing = Framing::kProtobuf;
  request.command = static_cast<uint16_t>(head.cmd());
  request.sequence = head.seq();
  request.uin = head.id3();
  request.room_id = head.value4();
  request.room_value = head.value5();
  request.key = ToBuffer(AsBytes(head.data6()));
  request.result = head.value11();
  return message.head_version() == 1 && head.has_seq() && head.has_cmd();
}

CBIBuffer FrameProtobuf(const Head& head, ByteSpan body) {
  pb::GroupVideoHead message;
  message.set_head_version(1);
  pb::AccessHead& access = *message.mutable_access_head();
  access.set_seq(head.sequence);
  access.set_cmd(head.command);
  access.set_id3(head.uin);
  access.set_value4(head.room_id);
  access.set_value11(head.result);
  const std::string head_bytes = message.SerializeAsString();

  CBIPack out;
  out.Adduint8(kProtobufStart);
  out.Adduint32(static_cast<uint32_t>(head_bytes.size()));
  out.Adduint32(static_cast<uint32_t>(body.size()));
  out.AddBuf(AsBytes(head_bytes));
  out.AddBuf(body);
  out.Adduint8(kProtobufEnd);
  return out.GetBufferOut();
}

// What stands between the command number and the body.
void WriteBinaryFields(const Head& head, CBIPack& out) {
  if (head.framing == Framing::kDatagram) {
    out.Adduint32(head.packet_sequence);
    out.Adduint32(static_cast<uint32_t>(head.uin));
  } else {
    out.Adduint64(head.uin);
  }
  if (head.framing == Framing::kCommand) {
    out.Adduint32(static_cast<uint32_t>(head.result));
    out.AddStrLenWord("");  // error text
    return;
  }
  out.Adduint32(head.room_id);
  if (head.framing == Framing::kPush) return;

  out.Adduint32(head.room_value);
  if (head.framing != Framing::kStream) out.Adduint16(head.timestamp);
  if (head.framing == Framing::kWideDatagram) {
    out.Adduint64(head.timestamp);
    out.Adduint8(head.kind);
    out.Adduint32(head.packet_sequence);
    out.AddBufLenWord({});  // extension
  } else {
    out.Adduint32(head.timestamp);
  }
}

}  // namespace

std::optional<size_t> PacketLength(ByteSpan prefix) {
  uint64_t length = 0;
  if (prefix[0] == kBinaryStart) {
    length = LoadInteger<uint16_t>(&prefix[1]);
  } else if (prefix[0] == kProtobufStart) {
    length = uint64_t{kLengthPrefixSize} + LoadInteger<uint32_t>(&prefix[1]) + LoadInteger<uint32_t>(&prefix[5]) + 1;
  }
  if (length <= kLengthPrefixSize || length > kMaxPacketSize) return std::nullopt;
  return length;
}

std::optional<Request> Parse(ByteSpan packet) {
  if (packet.size() < kLengthPrefixSize || PacketLength(packet) != packet.size()) return std::nullopt;
  const bool binary = packet.front() == kBinaryStart;
  if (packet.back() != (binary ? kBinaryEnd : kProtobufEnd)) return std::nullopt;

  Request request;
  CBIPackReader in(packet.subspan(1, packet.size() - 2));
  if (!(binary ? ReadBinary(in, packet, request) : ReadProtobuf(in, request))) return std::nullopt;
  request.body = ToBuffer(in.rest());
  return request;
}

CBIBuffer Frame(const Head& head, ByteSpan body) {
  if (head.framing == Framing::kProtobuf) return FrameProtobuf(head, body);
  CBIPack out;
  out.Adduint8(kBinaryStart);
  out.Adduint16(0);
  out.Adduint32(head.sequence);
  out.Adduint16(head.command);
  WriteBinaryFields(head, out);
  out.AddBuf(body);
  out.Adduint8(kBinaryEnd);
  if (out.GetBufferOutLen() > kMaxPacketSize) return {};
  out.Setuint16(static_cast<uint16_t>(out.GetBufferOutLen()), 1);
  return out.GetBufferOut();
}

}  // namespace veltro::service
