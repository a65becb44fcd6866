#pragma once

#include <string>
#include <vector>

#include "service/room/room_server.h"
#include "tests/support/lines.h"
#include "tests/support/wait.h"
#include "zorsdk/commands/av_state.h"
#include "zorsdk/commands/hello.h"
#include "zorsdk/commands/request_view.h"
#include "zorsdk/members/entry_handler.h"
#include "zorsdk/members/quit_handler.h"
#include "zorsdk/roomlogic/room_sink.h"

namespace veltro::test {

tagNetworkAddr AddressOf(const service::RoomServer& server, bool tcp = true);

// A block of media of that kind, as far as a room looks at it.
CBIBuffer MediaBlock(uint8_t kind, size_t size = 16);

// Writes down what a room tells its owner, one line each, such as "state 1>3", "join 7,8" or "quit -2". A result that
// comes on another thread than the main one is marked.
class RoomWitness {
 public:
  ~RoomWitness() { sink_.Detach(); }

  IZorRoomSink* sink() const { return sink_; }
  IZorRoomRequestCallback* on_request() const { return on_request_; }
  IZorRoomAcceptCallback* on_accept() const { return on_accept_; }
  IZorRoomQuitCallback* on_quit() const { return on_quit_; }
  IZorChangeAVStateCallback* on_av_state() const { return on_av_state_; }
  IZorRequestViewCallback* on_view() const { return on_view_; }

  void NoteResult(std::string line);

  Recorder<std::string> events;  // states, results, members, the ends of a room, redirects
  Recorder<std::string> pushes;  // video states, quality and what else the server has to say
  Recorder<std::string> hellos;
  Recorder<std::string> media;

  // Takes the place of `media`. Set it before the room is entered.
  std::function<void(const tagStreamPacket&)> on_media;
  // What each hello is filled with.
  kl::Guarded<tagHelloSend> hello_template;
  // Runs after each line of `events`, on the thread that caused it.
  kl::Guarded<std::function<void(const std::string&)>> on_event;

  void OnRoomRequestCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t room_id, bool new_room,
                             uint32_t value);
  void OnRoomQuitCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t);
  void OnChangeAVStateCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t requested, uint32_t);
  void OnRequestViewCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*);

  void RoomLogic_OnStateChanged(IZorRoomLogic*, RoomState old_state, RoomState new_state);
  void RoomLogic_OnUserDelete(IZorRoomLogic*, const UserList& users) { Note("leave " + Ids(users)); }
  void RoomLogic_OnUserInfoUpdate(IZorRoomLogic*, const UserList& users) { Note("update " + Ids(users)); }
  void RoomLogic_OnUserJoin(IZorRoomLogic*, const UserList& users) { Note("join " + Ids(users)); }
  void RoomLogic_OnUserPosChanged(IZorRoomLogic*, const UserList& users) { Note("order " + Ids(users)); }
  void RoomLogic_OnUserVideoStateChanged(IZorRoomLogic*, const UserList& users) { pushes.Add("video " + Ids(users)); }
  void RoomLogic_OnFillAbilityOption(IZorRoomLogic*, tagZorAbilityOption& option);
  void RoomLogic_OnHelloBegin(IZorRoomLogic*, tagHelloSend& hello);
  void RoomLogic_OnHelloEnd(IZorRoomLogic*, uint32_t rtt, uint16_t loss);
  void RoomLogic_OnRecv0x1BScPush(IZorRoomLogic*, const tagZorAbilityOption& option);
  void RoomLogic_OnRecvQosPush(IZorRoomLogic*, const std::optional<tagAudioControl>& audio,
                               const std::optional<tagVideoControl>& video);
  void RoomLogic_OnUserNetState(IZorRoomLogic*, const std::vector<tagZorUserNetState>& states);
  void RoomLogic_OnSelfAudioBeSelected(IZorRoomLogic*, bool selected);
  void RoomLogic_OnRecvOtherScPush(IZorRoomLogic*, const tagScPushPacketRecv& push);
  void RoomLogic_OnRecvStreamPacket(IZorRoomLogic*, const tagStreamPacket& packet);
  void RoomLogic_OnServerRefused(IZorRoomLogic*, uint16_t reply_command, int32_t result);
  void RoomLogic_OnConnectBreakup(IZorRoomLogic*) { Note("breakup"); }
  void RoomLogic_OnServerKickOut(IZorRoomLogic*, uint8_t code);
  void RoomLogic_OnRecvIpRedirectScPush(IZorRoomLogic*, uint32_t value);
  void RoomLogic_OnIpRedirectStatus(RedirectStatus status, uint32_t progress);
  void RoomLogic_OnPrivilegeDiffNotify(IZorRoomLogic*, const tagPrivilegeDiffNotify& change);

 private:
  struct AcceptCallback final : CKLRefSink<IZorRoomAcceptCallback, RoomWitness> {
    void OnRoomAcceptCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply*, uint32_t room_id,
                              const UserList& members, uint32_t value) override;
  };

  static std::string Ids(const UserList& users);
  void Note(const std::string& line);

  CKLRefSinkPtr<CZorRoomSink<RoomWitness>> sink_{this};
  CKLRefSinkPtr<CZorRoomRequestCallback<RoomWitness>> on_request_{this};
  CKLRefSinkPtr<AcceptCallback> on_accept_{this};
  CKLRefSinkPtr<CZorRoomQuitCallback<RoomWitness>> on_quit_{this};
  CKLRefSinkPtr<CZorChangeAVStateCallback<RoomWitness>> on_av_state_{this};
  CKLRefSinkPtr<CZorRequestViewCallback<RoomWitness>> on_view_{this};
};

}  // namespace veltro::test
