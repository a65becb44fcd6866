#include "zorsdk/transport/pb_packet.h"

#include <limits>
#include <string>

#include "group_video_access.pb.h"
#include "keel/text.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/proto/pb_convert.h"
#include "zorsdk/transport/framing.h"

namespace veltro {
namespace {

constexpr uint32_t kHeadVersion = 1;

// A body length above this, negative to a peer that counts with a sign, stands for all that follows the head.
constexpr uint32_t kMaxStatedBodyLength = std::numeric_limits<int32_t>::max();

std::string SerializeHead(const tagPBCmdPacket& packet, const std::optional<tagSimpleBodyExt>& extension) {
  pb::GroupVideoHead head;
  head.set_head_version(kHeadVersion);
  pb::AccessHead& access = *head.mutable_access_head();
  access.set_seq(packet.dwSeq);
  access.set_cmd(packet.dwSubCmd);
  access.set_id3(packet.u64uin);
  access.set_value4(packet.dwRoomID);
  access.set_value5(packet.dwRoomValue);
  access.set_data6(std::string(AsText(packet.bufKey)));
  access.set_sdk_type(ZORAPI_GetSDKEnvType());
  access.set_sdk_ver(ZORAPI_GetSDKEnvVer());
  if (packet.nResult) access.set_value11(*packet.nResult);
  if (extension) SimpleBodyExtToPb(*extension, *access.mutable_simple_body_ext());
  return head.SerializeAsString();
}

void ParseHead(ByteSpan bytes, tagPBCmdPacket& packet) {
  pb::GroupVideoHead head;
  if (!head.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) || head.head_version() != kHeadVersion) return;
  const pb::AccessHead& access = head.access_head();
  if (!access.has_seq()) return;
  packet.dwSeq = access.seq();
  if (!access.has_cmd()) return;
  packet.dwSubCmd = access.cmd();
  packet.u64uin = access.id3();
  packet.dwRoomID = access.value4();
  packet.dwRoomValue = access.value5();
  packet.bufKey = ToBuffer(AsBytes(access.data6()));
  if (access.has_value11()) packet.nResult = access.value11();
  if (access.has_text12()) packet.strRetMsg = kl::GbkToUtf8(access.text12());
}

}  // namespace

bool EncodePBFrame(const tagPBCmdPacket& packet, const std::optional<tagSimpleBodyExt>& extension, CBIPack& out) {
  const std::string head = SerializeHead(packet, extension);
  const size_t length = kFrameHeaderSize + head.size() + packet.bufBody.size() + sizeof kProtobufTailMarker;
  if (head.empty() || length > kMaxCommandPacketSize) return false;
  out.Adduint8(kProtobufHeadMarker);
  out.Adduint32(static_cast<uint32_t>(head.size()));
  out.Adduint32(static_cast<uint32_t>(packet.bufBody.size()));
  out.AddBuf(AsBytes(head));
  out.AddBuf(packet.bufBody);
  out.Adduint8(kProtobufTailMarker);
  return true;
}

tagPBCmdPacket DecodePBFrame(ByteSpan bytes) {
  CBIPackReader reader(bytes);
  uint32_t head_length = 0;
  uint32_t body_length = 0;
  reader.Skip(sizeof kProtobufHeadMarker);
  reader.Getuint32(head_length);
  reader.Getuint32(body_length);

  tagPBCmdPacket packet;
  ByteSpan head;
  if (!reader.GetBuf(head, head_length)) return packet;
  ParseHead(head, packet);
  reader.GetBuf(packet.bufBody, body_length > kMaxStatedBodyLength ? reader.GetBufferByteLeft() : body_length);
  return packet;
}

}  // namespace veltro
