/*
 * Sends a protobuf head and body inside a small binary frame, and unpacks the reply from the same
 * kind of frame. Request fills a plain record, from which the codec builds both messages. Decoding
 * is lenient: it takes what the bytes hold and does not fail.
 */
#include "applogic/multi/svr_cs_0x02_0x02.h"

#include <algorithm>

#include "gv_comm_operate.pb.h"

namespace veltro::FlintKit::AppMultiCmdCodec::Svr_Cs0x02_0x02 {
namespace {

namespace operate = im::groupvideo::commonoperate;

constexpr uint8_t kFrameStart = '(';
constexpr uint8_t kFrameEnd = ')';
constexpr uint32_t kOperation = 2;

std::string Head(const tagDataSend& send) {
  operate::GVCommOprHead head;
  head.set_value1(kOperation);
  head.set_seq(send.dwOprSeq);
  head.set_value3(7);
  head.set_value4(6);
  head.set_relation_id(send.dwRelationId);
  head.set_tiny_id(send.u64TinyId);
  head.set_sdk_app_id(send.dwSdkAppId);
  head.add_id12(send.u64TinyId);
  return head.SerializeAsString();
}

std::string Body(const tagDataSend& send) {
  operate::ReqBody body;
  operate::SubReq_0x2& request = *body.mutable_sub_req_0x2();
  request.set_relation_id(send.dwRelationId);
  request.set_id2(UINT64_MAX);
  request.set_value3(2);
  request.add_id4(send.u64TinyId);
  return body.SerializeAsString();
}

// Cuts the length down to what is left, so a stated length of 100 with 40 bytes remaining yields
// those 40 instead of a failed read.
ByteSpan TakeAtMost(CBIPackReader& reader, size_t length) {
  ByteSpan bytes;
  reader.GetBuf(bytes, std::min(length, reader.GetBufferByteLeft()));
  return bytes;
}

}  // namespace

bool CCsCmdJob::Request(uint32_t app_id, uint64_t tiny_id, uint32_t relation_id, uint32_t opr_seq,
                        ICallback* callback) {
  tagDataSend send;
  send.dwOprSeq = opr_seq;
  send.dwRelationId = relation_id;
  send.u64TinyId = tiny_id;
  send.dwSdkAppId = app_id;
  return SendCsCmd(std::move(send), callback);
}

bool CCmdCodec::EncodeBody(const tagDataSend& send, CBIPack& pack) const {
  const std::string head = Head(send);
  const std::string body = Body(send);
  pack.Adduint8(kFrameStart);
  // Both lengths come before both messages. A head of 30 bytes and a body of 20 make a frame of
  // 1+4+4+30+20+1 = 60 bytes.
  pack.Adduint32(static_cast<uint32_t>(head.size()));
  pack.Adduint32(static_cast<uint32_t>(body.size()));
  pack.AddBuf(AsBytes(head + body));
  pack.Adduint8(kFrameEnd);
  return true;
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const {
  uint8_t marker = 0;
  uint32_t head_length = 0;
  uint32_t body_length = 0;
  reader.Getuint8(marker);
  // A body that opens with another byte still counts as decoded, with the reply's own fields left
  // at their defaults.
  if (marker != kFrameStart) return true;
  reader.Getuint32(head_length);
  reader.Getuint32(body_length);
  // The head's content is not used, but it must be read past for the body to start at the right
  // byte.
  TakeAtMost(reader, head_length);

  operate::RspBody body;
  body.ParseFromString(std::string(AsText(TakeAtMost(reader, body_length))));
  // An absent sub-message reads as its default instance in protobuf, so these give 0 and an empty
  // string without a presence check.
  reply.dwValue1 = body.sub_rsp_0x2().value1();
  reply.strText2 = body.sub_rsp_0x2().text2();
  return true;
}

}  // namespace veltro::FlintKit::AppMultiCmdCodec::Svr_Cs0x02_0x02
