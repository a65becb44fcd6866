#include "tests/zorsdk/roomlogic/support/room_witness.h"

#include <cinttypes>

#include "base/main_thread.h"
#include "keel/text.h"
#include "tests/support/bytes.h"

namespace veltro::test {

using kl::Format;

tagNetworkAddr AddressOf(const service::RoomServer& server, bool tcp) { return {server.ip(), server.port(), tcp}; }

CBIBuffer MediaBlock(uint8_t kind, size_t size) {
  CBIBuffer block(size);
  block.at(4) = kind;
  return block;
}

std::string RoomWitness::Ids(const UserList& users) {
  std::string ids;
  for (const tagZorUserInfo& user : users) ids += (ids.empty() ? "" : ",") + std::to_string(user.uin);
  return ids.empty() ? "none" : ids;
}

void RoomWitness::Note(const std::string& line) {
  events.Add(line);
  if (const auto react = on_event.Get()) react(line);
}

void RoomWitness::NoteResult(std::string line) {
  Note(CMainThreadHelp::GetInstance()->IsMainThread() ? line : line + " off the main thread");
}

void RoomWitness::OnRoomRequestCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t room_id,
                                        bool new_room, uint32_t value) {
  NoteResult(result == EZORCALLBACK_SUCCESS
                 ? Format("entered %s room %u value %u", new_room ? "new" : "old", room_id, value)
                 : Format("not entered %d", result));
}

void RoomWitness::AcceptCallback::OnRoomAcceptCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*,
                                                       uint32_t room_id, const UserList& members, uint32_t value) {
  Forward(&RoomWitness::NoteResult, result == EZORCALLBACK_SUCCESS ? Format("accepted room %u with %s value %u",
                                                                            room_id, Ids(members).c_str(), value)
                                                                   : Format("not accepted %d", result));
}

void RoomWitness::OnRoomQuitCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t) {
  NoteResult(Format("quit %d", result));
}

void RoomWitness::OnChangeAVStateCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t requested,
                                          uint32_t) {
  NoteResult(Format("av state %u: %d", requested, result));
}

void RoomWitness::OnRequestViewCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*) {
  NoteResult(Format("view %d", result));
}

void RoomWitness::RoomLogic_OnStateChanged(IZorRoomLogic*, RoomState old_state, RoomState new_state) {
  Note(Format("state %u>%u", old_state, new_state));
}

void RoomWitness::RoomLogic_OnFillAbilityOption(IZorRoomLogic*, tagZorAbilityOption& option) {
  option.dwFlags |= EAOF_AUDIOCAP;
  option.cAudioCap = 0xAC;
}

void RoomWitness::RoomLogic_OnHelloBegin(IZorRoomLogic*, tagHelloSend& hello) {
  const tagHelloSend values = hello_template.Get();
  hello.dwClientCounter = values.dwClientCounter;
  hello.wClientValue1 = values.wClientValue1;
}

void RoomWitness::RoomLogic_OnHelloEnd(IZorRoomLogic*, uint32_t rtt, uint16_t loss) {
  hellos.Add(Format("rtt %u loss %u", rtt, loss));
}

void RoomWitness::RoomLogic_OnRecv0x1BScPush(IZorRoomLogic*, const tagZorAbilityOption& option) {
  pushes.Add(Format("quality flags %X", option.dwFlags));
}

void RoomWitness::RoomLogic_OnRecvQosPush(IZorRoomLogic*, const std::optional<tagAudioControl>& audio,
                                          const std::optional<tagVideoControl>& video) {
  pushes.Add(Format("quality%s%s", audio ? " audio" : "", video ? " video" : ""));
}

void RoomWitness::RoomLogic_OnUserNetState(IZorRoomLogic*, const std::vector<tagZorUserNetState>& states) {
  std::string line = "net";
  for (const auto& [uin, value1, value2] : states) line += Format(" %" PRIu64 ":%u:%u", uin, value1, value2);
  pushes.Add(line);
}

void RoomWitness::RoomLogic_OnSelfAudioBeSelected(IZorRoomLogic*, bool selected) {
  pushes.Add(selected ? "heard" : "not heard");
}

void RoomWitness::RoomLogic_OnRecvOtherScPush(IZorRoomLogic*, const tagScPushPacketRecv& push) {
  pushes.Add(Format("other %X path %u: %s", push.wSubCmd, push.cRecvPath, ToHex(push.bufBody).c_str()));
}

void RoomWitness::RoomLogic_OnRecvStreamPacket(IZorRoomLogic*, const tagStreamPacket& packet) {
  if (on_media) return on_media(packet);
  media.Add(Format("kind %u from %" PRIu64, packet.body[4], packet.u64uin));
}

void RoomWitness::RoomLogic_OnServerRefused(IZorRoomLogic*, uint16_t reply_command, int32_t result) {
  Note(Format("refused %X: %d", reply_command, result));
}

void RoomWitness::RoomLogic_OnServerKickOut(IZorRoomLogic*, uint8_t code) { pushes.Add(Format("kick %u", code)); }

void RoomWitness::RoomLogic_OnRecvIpRedirectScPush(IZorRoomLogic*, uint32_t value) {
  pushes.Add(Format("redirect order %u", value));
}

void RoomWitness::RoomLogic_OnIpRedirectStatus(RedirectStatus status, uint32_t progress) {
  NoteResult(Format("redirect %u progress %u", status, progress));
}

void RoomWitness::RoomLogic_OnPrivilegeDiffNotify(IZorRoomLogic*, const tagPrivilegeDiffNotify& change) {
  pushes.Add(Format("privilege %u:%u", change.diffType, change.privilege));
}

}  // namespace veltro::test
