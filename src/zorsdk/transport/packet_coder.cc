#include "zorsdk/transport/packet_coder.h"

#include "keel/clock.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/transport/framing.h"
#include "zorsdk/transport/pb_packet.h"

namespace veltro {
namespace {

constexpr size_t kMinPBPacketSize = 12;

bool EncodeAnswerBody(const tagScPushDataReply& answer, const CBICmdCodec* codec, CBIBuffer& body) {
  if (codec) return codec->Encode(&answer, body);
  body = answer.bufBody;
  return true;
}

// What a reply's envelope says of it.
struct Verdict {
  std::optional<uint32_t> code;
  std::string text;
  RecvPath path = kRecvFromChannel;
};

CPacketCoder::Reply DecodeReply(ByteSpan body, const CBICmdCodec& codec, const tagCsCmdDataSend& request,
                                Verdict verdict) {
  std::shared_ptr<tag_pt_obj> record;
  if (!codec.Decode(body, record, &request)) return nullptr;
  const auto reply = std::static_pointer_cast<tagCsCmdDataReply>(record);
  reply->wSubCmdReply = request.wSubCmdReply;
  reply->nRetCode = verdict.code.value_or(reply->nRetCode);
  reply->strRetMsg = std::move(verdict.text);
  reply->dwRecvPath = verdict.path;
  return reply;
}

}  // namespace

bool CPacketCoder::EncodeCsCmd(uint32_t seq, const tagCsCmdDataSend& request, const CBICmdCodec& codec,
                               CBIPack& out) const {
  CBIBuffer body;
  const auto add_fields = [&] {
    AddSender(out);
    out.AddBufLenByte(room_->bufKey.Get());
  };
  return codec.Encode(&request, body) && AddBinaryPacket(out, {seq, request.wSubCmdSend}, add_fields, body);
}

CPacketCoder::Reply CPacketCoder::DecodeCsCmdReply(RecvPath path, ByteSpan bytes, const CBICmdCodec& codec,
                                                   const tagCsCmdDataSend& request, bool* foreign) const {
  CBIPackReader reader(bytes);
  uint64_t uin = 0;
  uint16_t text_length = 0;
  Verdict verdict{.code = 0, .path = path};
  ReadBinaryHead(reader);
  reader.Getuint64(uin);
  reader.Getuint32(*verdict.code);
  reader.Getuint16(text_length);
  reader.GetString(verdict.text, text_length);
  if (!Accept(uin == ZORAPI_GetSDKEnvUin(), foreign)) return nullptr;
  return DecodeReply(BinaryBody(reader), codec, request, std::move(verdict));
}

bool CPacketCoder::EncodeStream(uint32_t seq, ByteSpan data, CBIPack& out) const {
  const auto add_fields = [&] {
    AddSender(out);
    out.Adduint32(kl_gettickcount());
  };
  return AddBinaryPacket(out, {seq, kStreamOut}, add_fields, data);
}

std::optional<tagStreamPacket> CPacketCoder::DecodeStream(ByteSpan bytes, bool* foreign) const {
  CBIPackReader reader(bytes);
  const PacketHead head = ReadBinaryHead(reader);
  tagStreamPacket packet{.dwSeq = head.seq, .wSubCmd = head.sub_cmd};
  reader.Getuint64(packet.u64uin);
  reader.Getuint32(packet.dwRoomID);
  reader.Getuint32(packet.dwRoomValue);
  reader.Getuint32(packet.dwSendTime);
  packet.body = BinaryBody(reader);
  // Media carries the id of the member who sent it, so only the room tells whose it is.
  if (!Accept(packet.dwRoomID == room_->dwRoomID, foreign)) return std::nullopt;
  return packet;
}

std::optional<tagScPushPacketRecv> CPacketCoder::DecodeScPush(RecvPath path, ByteSpan bytes, bool* foreign) const {
  CBIPackReader reader(bytes);
  const PacketHead head = ReadBinaryHead(reader);
  tagScPushPacketRecv push{.dwSeq = head.seq, .wSubCmd = head.sub_cmd, .cRecvPath = path};
  reader.Getuint64(push.u64uin);
  reader.Getuint32(push.dwRoomID);
  if (!Accept(push.u64uin == ZORAPI_GetSDKEnvUin() && push.dwRoomID == room_->dwRoomID, foreign)) return std::nullopt;
  push.bufBody = ToBuffer(BinaryBody(reader));
  return push;
}

bool CPacketCoder::EncodeScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer,
                                     const CBICmdCodec* codec, CBIPack& out) const {
  CBIBuffer body;
  const auto add_fields = [&] {
    AddSender(out);
    out.Adduint32(answer.dwResult);
  };
  return EncodeAnswerBody(answer, codec, body) &&
         AddBinaryPacket(out, {push.dwSeq, answer.wSubCmdReply}, add_fields, body);
}

bool CPacketCoder::EncodePBCsCmd(uint32_t seq, const tagCsCmdDataSend& request, const CBICmdCodec& codec,
                                 CBIPack& out) const {
  tagPBCmdPacket packet = MakePBPacket(seq, request.wSubCmdSend);
  return codec.Encode(&request, packet.bufBody) && EncodePBFrame(packet, request.pBodyExt, out);
}

std::optional<tagPBCmdPacket> CPacketCoder::DecodePBPacket(RecvPath path, ByteSpan bytes) const {
  if (bytes.size() < kMinPBPacketSize) return std::nullopt;
  NoteReceipt();
  tagPBCmdPacket packet = DecodePBFrame(bytes);
  packet.cRecvPath = path;
  return packet;
}

CPacketCoder::Reply CPacketCoder::DecodePBCsCmdReply(const tagPBCmdPacket& packet, const CBICmdCodec& codec,
                                                     const tagCsCmdDataSend& request) const {
  NoteReceipt();
  if (!packet.nResult) return nullptr;
  return DecodeReply(packet.bufBody, codec, request, {*packet.nResult, packet.strRetMsg, packet.cRecvPath});
}

bool CPacketCoder::EncodePBScPushReply(const tagPBCmdPacket& push, const tagScPushDataReply& answer,
                                       const CBICmdCodec* codec, CBIPack& out) const {
  tagPBCmdPacket packet = MakePBPacket(push.dwSeq, answer.wSubCmdReply);
  packet.nResult = static_cast<int32_t>(answer.dwResult);
  return EncodeAnswerBody(answer, codec, packet.bufBody) && EncodePBFrame(packet, std::nullopt, out);
}

bool CPacketCoder::EncodeUdtRaw(UdtWidth width, uint16_t sub_cmd, uint32_t seq, ByteSpan data, CBIPack& out,
                                uint8_t kind, uint32_t packet_seq) const {
  const uint32_t now = kl_gettickcount();
  const tagUdtPacket packet{.stream = {.dwSeq = seq,
                                       .wSubCmd = sub_cmd,
                                       .u64uin = ZORAPI_GetSDKEnvUin(),
                                       .dwRoomID = room_->dwRoomID,
                                       .dwRoomValue = room_->dwRoomValue,
                                       .dwSendTime = now,
                                       .body = data},
                            .wTimestamp = static_cast<uint16_t>(now),
                            .cKind = kind,
                            .dwPacketSeq = width == UdtWidth::k64 ? packet_seq : seq};
  return EncodeUdtPacket(width, packet, out);
}

bool CPacketCoder::EncodeUdtCsCmd(UdtWidth width, uint32_t seq, const tagCsCmdDataSend& request,
                                  const CBICmdCodec& codec, CBIPack& out) const {
  CBIBuffer body;
  return codec.Encode(&request, body) && EncodeUdtRaw(width, request.wSubCmdSend, seq, body, out);
}

CPacketCoder::Reply CPacketCoder::DecodeUdtCsCmdReply(UdtWidth width, ByteSpan bytes, const CBICmdCodec& codec,
                                                      const tagCsCmdDataSend& request, bool* foreign) const {
  // A member whose id needs more than 32 bits therefore accepts no reply of the narrow width.
  const tagStreamPacket packet = DecodeUdtPacket(width, bytes).stream;
  if (!Accept(packet.u64uin == ZORAPI_GetSDKEnvUin(), foreign)) return nullptr;
  return DecodeReply(packet.body, codec, request, {});
}

void CPacketCoder::AddSender(CBIPack& out) const {
  out.Adduint64(ZORAPI_GetSDKEnvUin());
  out.Adduint32(room_->dwRoomID);
  out.Adduint32(room_->dwRoomValue);
}

tagPBCmdPacket CPacketCoder::MakePBPacket(uint32_t seq, uint16_t sub_cmd) const {
  return {.dwSeq = seq,
          .dwSubCmd = sub_cmd,
          .u64uin = ZORAPI_GetSDKEnvUin(),
          .dwRoomID = room_->dwRoomID,
          .dwRoomValue = room_->dwRoomValue,
          .bufKey = room_->bufKey.Get()};
}

void CPacketCoder::NoteReceipt() const { room_->dwLastRecvTime.store(kl_gettickcount(), std::memory_order_relaxed); }

bool CPacketCoder::Accept(bool ours, bool* foreign) const {
  if (foreign) *foreign = !ours;
  if (ours) NoteReceipt();
  return ours;
}

}  // namespace veltro
