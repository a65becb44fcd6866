/*
 * Builds the bodies that the room server sends, without the head that goes with them. Binary
 * bodies are written field by field with CBIPack, the others are serialized protobuf messages, and
 * functions that serve both forms choose by the command number. Several binary bodies share the
 * member record and the plain run of 32-bit words, so a change to either reaches all of them.
 * Nothing is remembered between calls except in the map that MicDataReply is given.
 */
#include "service/room/bodies.h"

#include <algorithm>

#include "group_video_access.pb.h"

namespace veltro::service {
namespace {

namespace pb = im::groupvideo::access;

CBIBuffer Serialize(const google::protobuf::MessageLite& message) {
  return ToBuffer(AsBytes(message.SerializeAsString()));
}

// Ten bytes: an 8-byte id and two single bytes. The lists, the change push and the video state all
// use it.
void AddMember(const Member& member, CBIPack& out) {
  out.Adduint64(member.uin);
  out.Adduint8(member.flags);
  out.Adduint8(member.client_type);
}

CBIBuffer MembersBetween(std::initializer_list<uint32_t> before, std::span<const Member> members, uint32_t after) {
  CBIPack out;
  out.AddBuf(Words(before));
  out.AddRun<uint16_t>(members, [&](const Member& member) { AddMember(member, out); });
  out.Adduint32(after);
  return out.GetBufferOut();
}

// A template, because the two protobuf replies are separate types with the same setters.
void FillGrant(auto& reply, uint32_t room_id, bool room_existed) {
  reply.set_value2(room_id);
  reply.set_value3(kEntryValue);
  reply.set_value4(kRoomValue);
  reply.set_value5(room_existed);
}

}  // namespace

CBIBuffer Words(std::initializer_list<uint32_t> words) {
  CBIPack out;
  for (const uint32_t word : words) out.Adduint32(word);
  return out.GetBufferOut();
}

CBIBuffer EntryReply(uint16_t command, uint32_t room_id, bool room_existed, std::span<const Member> members) {
  if (command == cmd::kEnter) return Words({0, room_id, kRoomValue, room_existed, kEntryValue});
  if (command == cmd::kAccept) return MembersBetween({room_id, 0, kRoomValue}, members, kEntryValue);

  pb::GroupVideoBodyRes reply;
  if (command == cmd::kPbEnter) {
    FillGrant(*reply.mutable_create_room_and_in_res(), room_id, room_existed);
    return Serialize(reply);
  }
  // What remains is taken for kPbAccept, so callers must pass only the four entry commands. Enter
  // replies carry no members; accept replies do.
  FillGrant(*reply.mutable_get_in_room_res(), room_id, room_existed);
  for (const Member& member : members) {
    pb::AccountInfo& account = *reply.mutable_get_in_room_res()->add_accounts();
    account.set_account_id(member.uin);
    account.set_value2(member.flags);
    account.set_value3(member.client_type);
  }
  return Serialize(reply);
}

CBIBuffer HelloReply(uint16_t command, uint16_t uplink_loss, ByteSpan new_key) {
  if (command == cmd::kPbHello) {
    pb::GroupVideoBodyRes reply;
    reply.mutable_lost_data_upload_res()->set_value1(uplink_loss);
    reply.mutable_lost_data_upload_res()->set_data2(std::string(AsText(new_key)));
    return Serialize(reply);
  }
  CBIPack out;
  out.Adduint16(uplink_loss);
  out.AddBufLenWord(new_key);
  out.Adduint16(0);
  out.Adduint16(0);
  return out.GetBufferOut();
}

CBIBuffer MemberList(uint32_t list_sequence, std::span<const Member> members) {
  return MembersBetween({0, list_sequence}, members, 0);
}

CBIBuffer MicDataReply(const Request& request, std::map<uint16_t, CBIBuffer>& items) {
  // Each item's size in the reply to a query. Item 1 has another shape in a change, so it always reads as zeros.
  constexpr size_t kItemSizes[] = {0, 10, 4, 4, 1, 1};
  struct Item {
    uint16_t tag = 0;
    ByteSpan value;
  };
  CBIPackReader in(request.body);
  std::vector<Item> asked;
  in.GetRun<uint16_t>(asked, [&](Item& item) { in.GetTLV(item.tag, item.value); });
  // Only tags 1 to 5 remain. This must come before the lambda below, which uses the tag as an
  // index into the six sizes.
  std::erase_if(asked, [&](const Item& item) { return item.tag == 0 || item.tag >= std::size(kItemSizes); });

  CBIPack out;
  if (request.command == cmd::kGetMicData) out.Adduint16(0);
  out.AddRun<uint16_t>(asked, [&](const Item& item) {
    // The first use of an item, even by a query, stores zeros of its fixed size.
    CBIBuffer& stored = items.try_emplace(item.tag, kItemSizes[item.tag]).first->second;
    if (request.command == cmd::kGetMicData) return out.AddTLV(item.tag, stored);
    // A change of another size leaves the stored value alone: item 2 takes 4 bytes, so 3 bytes are
    // not stored.
    if (item.value.size() == stored.size()) stored = ToBuffer(item.value);
    out.AddTLV(item.tag, Words({0, 0}));  // no error, no text
  });
  return out.GetBufferOut();
}

CBIBuffer Acknowledgement(const Request& request) {
  switch (request.command) {
    case cmd::kModifyOptions:
    case cmd::kChangeWorkMode:
    case cmd::kModifyAdmin:
    case cmd::kRequestShareRight:
    case cmd::kReleaseShareRight:
    case cmd::kChangeAbility:
      return Words({0});
    case cmd::kEmbedded:
      return Words({0, 0});
    case cmd::kBan: {
      CBIBuffer body = request.body;
      // Whatever follows the id is cut off before three zero words are added: a request of 30
      // bytes gives 8 + 12 = 20 bytes.
      body.resize(sizeof(uint64_t));  // the banned member
      body.resize(body.size() + 3 * sizeof(uint32_t));
      return body;
    }
    default:
      return request.body;
  }
}

CBIBuffer RefusalBody(uint16_t command) {
  pb::GroupVideoBodyRes reply;
  switch (command) {
    case cmd::kPbEnter:
      // Calling the mutable accessor makes the nested message present though empty. Without it the
      // reply would serialize to no bytes at all.
      reply.mutable_create_room_and_in_res();
      return Serialize(reply);
    case cmd::kPbAccept:
      reply.mutable_get_in_room_res();
      return Serialize(reply);
    case cmd::kPbHello:
      reply.mutable_lost_data_upload_res();
      return Serialize(reply);
    default:
      return Words({0, 0, 0, 0, 0});  // reads as a whole and empty body of every binary reply
  }
}

CBIBuffer MemberChange(uint32_t list_sequence, uint16_t change, const Member& member) {
  CBIPack out;
  out.Adduint16(1);
  out.Adduint32(list_sequence);
  out.Adduint16(change);
  AddMember(member, out);
  out.Adduint32(0);
  return out.GetBufferOut();
}

CBIBuffer VideoState(std::span<const Member* const> senders) {
  CBIPack out;
  // Each pointer is followed, so none may be null.
  out.AddRun<uint16_t>(senders, [&](const Member* member) { AddMember(*member, out); });
  out.Adduint32(0);
  return out.GetBufferOut();
}

CBIBuffer KickOut(uint8_t code) {
  CBIPack out;
  out.Adduint32(0);
  out.Adduint16(0);
  // With this half-word the code stands at byte 6 of the 11.
  out.Adduint8(code);
  out.Adduint32(0);
  return out.GetBufferOut();
}

CBIBuffer PrivilegeChange(uint32_t type, uint32_t privilege) {
  // A push is a request from the server, so it uses the Req message where the replies use Res.
  pb::GroupVideoBodyReq push;
  push.mutable_privilege_diff_notify_req()->set_value1(type);
  push.mutable_privilege_diff_notify_req()->set_value2(privilege);
  return Serialize(push);
}

}  // namespace veltro::service
