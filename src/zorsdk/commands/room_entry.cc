#include "zorsdk/commands/room_entry.h"

#include "zorsdk/commands/member_entries.h"
#include "zorsdk/commands/pb_body.h"

namespace veltro {
namespace {

// What the two protobuf replies have in common.
template <class Message>
void ReadEntryReply(const Message& message, tagRoomEntryReply& reply) {
  reply.dwValue1 = message.value1();
  reply.dwRoomID = message.value2();
  reply.dwRoomValue = message.value4();
  if (message.has_ability_option_res()) reply.pAbilityResult = PbToAbilityOptionRes(message.ability_option_res());
}

}  // namespace

namespace Cs0x09_0x0A {

bool CCmdCodec::EncodeBody(const tagAbilityRequest& request, CBIPack& pack) const {
  return WriteAbilityRequest(request, pack);
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagRoomRequestReply& reply, const tagAbilityRequest*) const {
  reader.Getuint32(reply.dwValue1);
  reader.Getuint32(reply.dwRoomID);
  reader.Getuint32(reply.dwRoomValue);
  reader.Getuint32(reply.dwExistingRoom);
  reader.Getuint32(reply.dwValue5);
  return true;
}

}  // namespace Cs0x09_0x0A

namespace Cs0x109_0x10A {

bool CCmdCodec::EncodeBody(const tagAbilityRequest& request, CBIPack& pack) const {
  pb::GroupVideoBodyReq body;
  AbilityOptionToPb(request.stAbilityOption, *body.mutable_create_room_and_in_req()->mutable_ability_option());
  return WritePbBody(body, pack);
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagRoomRequestReply& reply, const tagAbilityRequest*) const {
  pb::GroupVideoBodyRes body;
  if (!ReadPbBody(reader, body) || !body.has_create_room_and_in_res()) return false;
  const pb::CreateRoomAndInRes& message = body.create_room_and_in_res();
  ReadEntryReply(message, reply);
  reply.dwValue5 = message.value3();
  reply.dwExistingRoom = message.value5();
  return true;
}

}  // namespace Cs0x109_0x10A

namespace Cs0x0D_0x0E {

bool CCmdCodec::EncodeBody(const tagAbilityRequest& request, CBIPack& pack) const {
  return WriteAbilityRequest(request, pack);
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagRoomAcceptReply& reply, const tagAbilityRequest*) const {
  reader.Getuint32(reply.dwRoomID);
  reader.Getuint32(reply.dwValue1);
  reader.Getuint32(reply.dwRoomValue);
  if (!ReadMemberList(reader, reply.userList)) return false;
  reader.Getuint32(reply.dwAcceptValue);
  return true;
}

}  // namespace Cs0x0D_0x0E

namespace Cs0x10D_0x10E {

bool CCmdCodec::EncodeBody(const tagAbilityRequest& request, CBIPack& pack) const {
  pb::GroupVideoBodyReq body;
  AbilityOptionToPb(request.stAbilityOption, *body.mutable_get_in_room_req()->mutable_ability_option());
  return WritePbBody(body, pack);
}

bool CCmdCodec::DecodeBody(CBIPackReader& reader, tagRoomAcceptReply& reply, const tagAbilityRequest*) const {
  pb::GroupVideoBodyRes body;
  if (!ReadPbBody(reader, body) || !body.has_get_in_room_res()) return false;
  const pb::GetInRoomRes& message = body.get_in_room_res();
  ReadEntryReply(message, reply);
  reply.dwAcceptValue = message.value3();
  for (const pb::AccountInfo& account : message.accounts()) {
    if (const auto member = PbToAccountInfo(account)) reply.userList.push_back(*member);
  }
  return true;
}

}  // namespace Cs0x10D_0x10E
}  // namespace veltro
