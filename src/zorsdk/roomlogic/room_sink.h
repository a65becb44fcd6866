// The events of a room.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "keel/weak_ref.h"
#include "zorsdk/commands/core_room_logic.h"
#include "zorsdk/records/control.h"
#include "zorsdk/records/user_info.h"

namespace veltro {

class IZorRoomLogic;
struct tagHelloSend;
struct tagScPushPacketRecv;
struct tagStreamPacket;
struct tagZorAbilityOption;

enum RedirectStatus : uint32_t {
  kRedirectSucceeded = 0,
  kRedirectSameServers = 1,
  kRedirectRefused = 2,
  kRedirectTimedOut = 3,
};

// `room` is the room logic that raises the event. Arguments are valid during the call only, and no lock is held. Events
// come on the work thread unless they say otherwise.
class IZorRoomSink : public CRefCountSafe {
 public:
  // On the thread that changes the state, which is the main thread for every outcome of an exchange.
  virtual void RoomLogic_OnStateChanged(IZorRoomLogic* room, RoomState old_state, RoomState new_state) = 0;

  // On the main thread too, for the member list of an accept.
  virtual void RoomLogic_OnUserDelete(IZorRoomLogic* room, const UserList& users) = 0;
  virtual void RoomLogic_OnUserInfoUpdate(IZorRoomLogic* room, const UserList& users) = 0;
  virtual void RoomLogic_OnUserJoin(IZorRoomLogic* room, const UserList& users) = 0;
  // Everybody, in the new order; nobody when the list was cleared.
  virtual void RoomLogic_OnUserPosChanged(IZorRoomLogic* room, const UserList& users) = 0;
  // Everybody who sends video now.
  virtual void RoomLogic_OnUserVideoStateChanged(IZorRoomLogic* room, const UserList& users) = 0;

  // Asks for the member's current limits, on the thread that calls ChangeAVAbility.
  virtual void RoomLogic_OnFillAbilityOption(IZorRoomLogic* room, tagZorAbilityOption& option) = 0;

  // Asks for the media side of a hello that is about to be sent.
  virtual void RoomLogic_OnHelloBegin(IZorRoomLogic* room, tagHelloSend& hello) = 0;
  // `loss` is that of the way up, in hundredths of a percent.
  virtual void RoomLogic_OnHelloEnd(IZorRoomLogic* room, uint32_t rtt, uint16_t loss) = 0;

  // The server's choice of media settings, in binary and in protobuf form.
  virtual void RoomLogic_OnRecv0x1BScPush(IZorRoomLogic* room, const tagZorAbilityOption& option) = 0;
  virtual void RoomLogic_OnRecvQosPush(IZorRoomLogic* room, const std::optional<tagAudioControl>& audio,
                                       const std::optional<tagVideoControl>& video) = 0;

  virtual void RoomLogic_OnUserNetState(IZorRoomLogic* room, const std::vector<tagZorUserNetState>& states) = 0;
  virtual void RoomLogic_OnSelfAudioBeSelected(IZorRoomLogic* room, bool selected) = 0;

  // A push that the room does not know. Answering it, with SendScPushReply, is up to the receiver.
  virtual void RoomLogic_OnRecvOtherScPush(IZorRoomLogic* room, const tagScPushPacketRecv& push) = 0;

  // On the work thread or the datagram receiver's.
  virtual void RoomLogic_OnRecvStreamPacket(IZorRoomLogic* room, const tagStreamPacket& packet) = 0;

  // The three ways in which a room ends unasked.
  virtual void RoomLogic_OnServerRefused(IZorRoomLogic* room, uint16_t reply_command, int32_t result) = 0;
  // At every hello while the server stays silent. The proxy also raises it once, on the main thread, when the
  // connection of an entered room closes, ahead of that change of state.
  virtual void RoomLogic_OnConnectBreakup(IZorRoomLogic* room) = 0;
  virtual void RoomLogic_OnServerKickOut(IZorRoomLogic* room, uint8_t code) = 0;

  virtual void RoomLogic_OnRecvIpRedirectScPush(IZorRoomLogic* room, uint32_t value) = 0;
  // Raised by the proxy, on the main thread. `progress` is 0 after a success.
  virtual void RoomLogic_OnIpRedirectStatus(RedirectStatus status, uint32_t progress) = 0;

  virtual void RoomLogic_OnPrivilegeDiffNotify(IZorRoomLogic* room, const tagPrivilegeDiffNotify& change) = 0;
};

// Passes each event to the host's method of the same name.
template <class Host>
struct CZorRoomSink final : CKLRefSink<IZorRoomSink, Host> {
  void RoomLogic_OnStateChanged(IZorRoomLogic* room, RoomState old_state, RoomState new_state) override {
    this->Forward(&Host::RoomLogic_OnStateChanged, room, old_state, new_state);
  }
  void RoomLogic_OnUserDelete(IZorRoomLogic* room, const UserList& users) override {
    this->Forward(&Host::RoomLogic_OnUserDelete, room, users);
  }
  void RoomLogic_OnUserInfoUpdate(IZorRoomLogic* room, const UserList& users) override {
    this->Forward(&Host::RoomLogic_OnUserInfoUpdate, room, users);
  }
  void RoomLogic_OnUserJoin(IZorRoomLogic* room, const UserList& users) override {
    this->Forward(&Host::RoomLogic_OnUserJoin, room, users);
  }
  void RoomLogic_OnUserPosChanged(IZorRoomLogic* room, const UserList& users) override {
    this->Forward(&Host::RoomLogic_OnUserPosChanged, room, users);
  }
  void RoomLogic_OnUserVideoStateChanged(IZorRoomLogic* room, const UserList& users) override {
    this->Forward(&Host::RoomLogic_OnUserVideoStateChanged, room, users);
  }
  void RoomLogic_OnFillAbilityOption(IZorRoomLogic* room, tagZorAbilityOption& option) override {
    this->Forward(&Host::RoomLogic_OnFillAbilityOption, room, option);
  }
  void RoomLogic_OnHelloBegin(IZorRoomLogic* room, tagHelloSend& hello) override {
    this->Forward(&Host::RoomLogic_OnHelloBegin, room, hello);
  }
  void RoomLogic_OnHelloEnd(IZorRoomLogic* room, uint32_t rtt, uint16_t loss) override {
    this->Forward(&Host::RoomLogic_OnHelloEnd, room, rtt, loss);
  }
  void RoomLogic_OnRecv0x1BScPush(IZorRoomLogic* room, const tagZorAbilityOption& option) override {
    this->Forward(&Host::RoomLogic_OnRecv0x1BScPush, room, option);
  }
  void RoomLogic_OnRecvQosPush(IZorRoomLogic* room, const std::optional<tagAudioControl>& audio,
                               const std::optional<tagVideoControl>& video) override {
    this->Forward(&Host::RoomLogic_OnRecvQosPush, room, audio, video);
  }
  void RoomLogic_OnUserNetState(IZorRoomLogic* room, const std::vector<tagZorUserNetState>& states) override {
    this->Forward(&Host::RoomLogic_OnUserNetState, room, states);
  }
  void RoomLogic_OnSelfAudioBeSelected(IZorRoomLogic* room, bool selected) override {
    this->Forward(&Host::RoomLogic_OnSelfAudioBeSelected, room, selected);
  }
  void RoomLogic_OnRecvOtherScPush(IZorRoomLogic* room, const tagScPushPacketRecv& push) override {
    this->Forward(&Host::RoomLogic_OnRecvOtherScPush, room, push);
  }
  void RoomLogic_OnRecvStreamPacket(IZorRoomLogic* room, const tagStreamPacket& packet) override {
    this->Forward(&Host::RoomLogic_OnRecvStreamPacket, room, packet);
  }
  void RoomLogic_OnServerRefused(IZorRoomLogic* room, uint16_t reply_command, int32_t result) override {
    this->Forward(&Host::RoomLogic_OnServerRefused, room, reply_command, result);
  }
  void RoomLogic_OnConnectBreakup(IZorRoomLogic* room) override {
    this->Forward(&Host::RoomLogic_OnConnectBreakup, room);
  }
  void RoomLogic_OnServerKickOut(IZorRoomLogic* room, uint8_t code) override {
    this->Forward(&Host::RoomLogic_OnServerKickOut, room, code);
  }
  void RoomLogic_OnRecvIpRedirectScPush(IZorRoomLogic* room, uint32_t value) override {
    this->Forward(&Host::RoomLogic_OnRecvIpRedirectScPush, room, value);
  }
  void RoomLogic_OnIpRedirectStatus(RedirectStatus status, uint32_t progress) override {
    this->Forward(&Host::RoomLogic_OnIpRedirectStatus, status, progress);
  }
  void RoomLogic_OnPrivilegeDiffNotify(IZorRoomLogic* room, const tagPrivilegeDiffNotify& change) override {
    this->Forward(&Host::RoomLogic_OnPrivilegeDiffNotify, room, change);
  }
};

}  // namespace veltro
