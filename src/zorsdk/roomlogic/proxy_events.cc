// What the session hears of its rooms. Two of them must sound like one.
#include "base/log_repeats.h"
#include "base/posted_call.h"
#include "zorsdk/common/session_registry.h"
#include "zorsdk/roomlogic/proxy_impl.h"

namespace veltro {

void CZorRoomLogicProxy::RoomLogic_OnStateChanged(IZorRoomLogic* room, RoomState old_state, RoomState new_state) {
  const Rooms rooms = rooms_.Get();

  // The room that has quit took the session off the registry, but the other one's quit needs it too.
  const CZorRoomLogic* other = room == rooms.next ? rooms.origin : rooms.next;
  if (old_state == kRoomQuitting && other && other->GetRoomState() == kRoomQuitting)
    ZORAPI_AddSession(session_->GetHost());

  if (room == rooms.next) {
    OnNextStateChanged(rooms, old_state, new_state);
  } else if (room == rooms.origin) {
    OnOriginStateChanged(rooms, old_state, new_state);
  }
}

void CZorRoomLogicProxy::OnOriginStateChanged(const Rooms& rooms, RoomState old_state, RoomState new_state) {
  const bool lost = old_state == kRoomEntered && new_state == kRoomNone && !closed_;
  if (IsEntered(rooms.next) && (new_state == kRoomQuitting || new_state == kRoomNone)) {
    origin_lost_unnoticed_ = lost;
  } else if (lost) {
    ReportConnectionLost(rooms.origin);
  } else {
    sink_->RoomLogic_OnStateChanged(rooms.origin, old_state, new_state);
  }
}

void CZorRoomLogicProxy::OnNextStateChanged(const Rooms& rooms, RoomState old_state, RoomState new_state) {
  if (new_state == kRoomEntered) return rooms.redirect->OnEntered();
  if (old_state != kRoomEntered || new_state != kRoomNone) return;

  if (rooms.redirect->succeeded()) {
    ReportConnectionLost(rooms.next);
  } else {
    rooms.redirect->RoomRedirectError(kRedirectTimedOut);
  }
}

// The breakup comes first, while the client still believes itself in the room and so has something to end.
void CZorRoomLogicProxy::ReportConnectionLost(IZorRoomLogic* room) {
  sink_->RoomLogic_OnConnectBreakup(room);
  sink_->RoomLogic_OnStateChanged(room, kRoomEntered, kRoomNone);
}

void CZorRoomLogicProxy::RoomLogic_OnConnectBreakup(IZorRoomLogic* room) {
  const Rooms rooms = rooms_.Get();
  const bool moved = rooms.redirect && rooms.redirect->succeeded();

  // Only the silence of the room that carries the call ends it.
  if (room == (moved ? rooms.next : rooms.origin)) {
    sink_->RoomLogic_OnConnectBreakup(room);
  } else if (room == rooms.next) {
    PostToMain(rooms.redirect->weak(), &CRoomRedirect::RoomRedirectError, kRedirectTimedOut);
  }
}

void CZorRoomLogicProxy::RoomLogic_OnUserVideoStateChanged(IZorRoomLogic* room, const UserList& users) {
  if (const Rooms rooms = rooms_.Get(); room == rooms.next) {
    ZOR_LOG_EACH(counts_->redirects, "Redirect Room Videostate Changed");
    rooms.redirect->PostUserVideoState(users);
  }
  sink_->RoomLogic_OnUserVideoStateChanged(room, users);
}

void CZorRoomLogicProxy::RoomLogic_OnRecvIpRedirectScPush(IZorRoomLogic* room, uint32_t value) {
  redirect_progress_ = 1;
  VELTRO_LOG_REPEATED(repeats_, kOrderLine, kLogTrace, "ZORSDK", "recv roomlogic ip redirect scpush");
  sink_->RoomLogic_OnRecvIpRedirectScPush(room, value);
}

// Held back when they come from the new room.

void CZorRoomLogicProxy::RoomLogic_OnHelloBegin(IZorRoomLogic* room, tagHelloSend& hello) {
  if (!IsRedirectRoomLogic(room)) return sink_->RoomLogic_OnHelloBegin(room, hello);
  if (!redirect_hello_done_) ZOR_LOG("Room Redirect Hello Begin");
}

void CZorRoomLogicProxy::RoomLogic_OnHelloEnd(IZorRoomLogic* room, uint32_t rtt, uint16_t loss) {
  if (!IsRedirectRoomLogic(room)) return sink_->RoomLogic_OnHelloEnd(room, rtt, loss);
  if (!redirect_hello_done_.exchange(true)) ZOR_LOG("Room Redirect Hello End");
}

void CZorRoomLogicProxy::RoomLogic_OnPrivilegeDiffNotify(IZorRoomLogic* room, const tagPrivilegeDiffNotify& change) {
  if (!IsRedirectRoomLogic(room)) sink_->RoomLogic_OnPrivilegeDiffNotify(room, change);
}

// Passed on from the new room only while it is entered.

void CZorRoomLogicProxy::RoomLogic_OnSelfAudioBeSelected(IZorRoomLogic* room, bool selected) {
  if (IsLive(room)) sink_->RoomLogic_OnSelfAudioBeSelected(room, selected);
}

void CZorRoomLogicProxy::RoomLogic_OnRecvOtherScPush(IZorRoomLogic* room, const tagScPushPacketRecv& push) {
  if (IsLive(room)) sink_->RoomLogic_OnRecvOtherScPush(room, push);
}

void CZorRoomLogicProxy::RoomLogic_OnRecvStreamPacket(IZorRoomLogic* room, const tagStreamPacket& packet) {
  if (IsLive(room)) sink_->RoomLogic_OnRecvStreamPacket(room, packet);
}

// Passed on from either room.

void CZorRoomLogicProxy::RoomLogic_OnRecv0x1BScPush(IZorRoomLogic* room, const tagZorAbilityOption& option) {
  if (IsRedirectRoomLogic(room)) {
    VELTRO_LOG_REPEATED(repeats_, kRedirectPushLine, kLogTrace, "ZORSDK", "room-redirect on recvscpush");
  }
  sink_->RoomLogic_OnRecv0x1BScPush(room, option);
}

void CZorRoomLogicProxy::RoomLogic_OnRecvQosPush(IZorRoomLogic* room, const std::optional<tagAudioControl>& audio,
                                                 const std::optional<tagVideoControl>& video) {
  if (IsRedirectRoomLogic(room)) {
    VELTRO_LOG_REPEATED(repeats_, kRedirectQosLine, kLogTrace, "ZORSDK", "room-redirect on recvqospush");
  }
  sink_->RoomLogic_OnRecvQosPush(room, audio, video);
}

void CZorRoomLogicProxy::RoomLogic_OnUserDelete(IZorRoomLogic* room, const UserList& users) {
  sink_->RoomLogic_OnUserDelete(room, users);
}

void CZorRoomLogicProxy::RoomLogic_OnUserInfoUpdate(IZorRoomLogic* room, const UserList& users) {
  sink_->RoomLogic_OnUserInfoUpdate(room, users);
}

void CZorRoomLogicProxy::RoomLogic_OnUserJoin(IZorRoomLogic* room, const UserList& users) {
  sink_->RoomLogic_OnUserJoin(room, users);
}

void CZorRoomLogicProxy::RoomLogic_OnUserPosChanged(IZorRoomLogic* room, const UserList& users) {
  sink_->RoomLogic_OnUserPosChanged(room, users);
}

void CZorRoomLogicProxy::RoomLogic_OnUserNetState(IZorRoomLogic* room, const std::vector<tagZorUserNetState>& states) {
  sink_->RoomLogic_OnUserNetState(room, states);
}

void CZorRoomLogicProxy::RoomLogic_OnFillAbilityOption(IZorRoomLogic* room, tagZorAbilityOption& option) {
  sink_->RoomLogic_OnFillAbilityOption(room, option);
}

void CZorRoomLogicProxy::RoomLogic_OnServerRefused(IZorRoomLogic* room, uint16_t reply_command, int32_t result) {
  sink_->RoomLogic_OnServerRefused(room, reply_command, result);
}

void CZorRoomLogicProxy::RoomLogic_OnServerKickOut(IZorRoomLogic* room, uint8_t code) {
  sink_->RoomLogic_OnServerKickOut(room, code);
}

}  // namespace veltro
