// What the session asks of its rooms, and the beginning and end of a redirect.
#include <algorithm>
#include <utility>

#include "base/log_repeats.h"
#include "base/posted_call.h"
#include "zorsdk/roomlogic/proxy_impl.h"

namespace veltro {
namespace {

// Only addresses count, and only as far as the shorter list goes.
bool SameServers(std::span<const tagNetworkAddr> a, std::span<const tagNetworkAddr> b) {
  const auto [in_a, in_b] = std::ranges::mismatch(a, b, {}, &tagNetworkAddr::dwIp, &tagNetworkAddr::dwIp);
  return in_a == a.end() || in_b == b.end();
}

}  // namespace

CScopePtr<IRoomLogicProxy> CreateRoomLogicProxy(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key,
                                                WeakRef<IRoomSession> session, IZorRoomSink* sink) {
  if (servers.empty() || !session || !sink) return nullptr;
  return MakeRef<CZorRoomLogicProxy>(room_id, servers, key, std::move(session), sink);
}

CZorRoomLogicProxy::CZorRoomLogicProxy(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key,
                                       WeakRef<IRoomSession> session, IZorRoomSink* sink)
    : session_(std::move(session)), sink_(sink) {
  ZOR_LOG("CZorRoomLogicProxy::CZorRoomLogicProxy");
  rooms_.Set({.origin = MakeRef<CZorRoomLogic>(room_id, servers, key, session_, room_sink_, counts_)});
  ZOR_LOG("room logic proxy create roomlogic");
}

CZorRoomLogicProxy::~CZorRoomLogicProxy() {
  CZorRoomLogicProxy::Destroy();
  ZOR_LOG("CZorRoomLogicProxy::~CZorRoomLogicProxy()");
}

void CZorRoomLogicProxy::Destroy() {
  const Rooms rooms = rooms_.Exchange({});
  if (rooms.redirect) rooms.redirect->Abandon();
  for (CZorRoomLogic* room : {rooms.origin.get(), rooms.next.get()}) {
    if (room) room->Destroy();
  }
}

void CZorRoomLogicProxy::Close(uint32_t reason, IZorRoomQuitCallback* callback) {
  closed_ = true;
  const Rooms rooms = rooms_.Get();
  if (rooms.redirect) rooms.redirect->Abandon();

  // The callback goes with the first quit that can be sent.
  if (rooms.origin) {
    ZOR_LOG("Close Room");
    if (rooms.origin->Leave(reason, callback)) callback = nullptr;
  }
  if (rooms.next) {
    ZOR_LOG("Close Redirect Room");
    if (rooms.next->Leave(reason, callback)) callback = nullptr;
  }
  if (!callback) return;
  const uint32_t room_id = rooms.origin ? rooms.origin->GetRoomID() : 0;
  PostToMain(callback, &IZorRoomQuitCallback::OnRoomQuitCallback, EZORCALLBACK_TIMEOUT, nullptr, room_id);
}

CScopePtr<IRoomLogicControl> CZorRoomLogicProxy::GetCurrentRoomLogic() const {
  const Rooms rooms = rooms_.Get();
  return IsEntered(rooms.next) ? rooms.next : rooms.origin;
}

CScopePtr<CZorRoomLogic> CZorRoomLogicProxy::SoleRoom() const {
  const Rooms rooms = rooms_.Get();
  return rooms.next ? nullptr : rooms.origin;
}

bool CZorRoomLogicProxy::RequestRoom(bool protobuf, const tagZorAbilityOption& option,
                                     IZorRoomRequestCallback* callback) {
  const auto room = rooms_.Get().origin;
  return room && room->Request(protobuf, option, callback);
}

bool CZorRoomLogicProxy::AcceptRoom(bool protobuf, const tagZorAbilityOption& option,
                                    IZorRoomAcceptCallback* callback) {
  const auto room = rooms_.Get().origin;
  return room && room->Accept(protobuf, option, callback);
}

bool CZorRoomLogicProxy::QuitRoom(uint32_t reason, IZorRoomQuitCallback* callback) {
  const auto room = rooms_.Get().origin;
  return room && room->Quit(reason, callback);
}

bool CZorRoomLogicProxy::StartHello() {
  const auto room = SoleRoom();
  if (room) room->StartHello();
  return room != nullptr;
}

RoomState CZorRoomLogicProxy::GetRoomState() const {
  const auto room = SoleRoom();
  return room ? room->GetRoomState() : kRoomNone;
}

RoomState CZorRoomLogicProxy::SetRoomState(RoomState state) {
  const auto room = SoleRoom();
  return room ? room->SetRoomState(state) : kRoomNone;
}

bool CZorRoomLogicProxy::SendData(ByteSpan data, uint8_t kind) {
  const Rooms rooms = rooms_.Get();
  const bool sent = rooms.origin && rooms.origin->SendData(data, kind);
  return (rooms.next && rooms.next->SendData(data, kind)) || sent;
}

bool CZorRoomLogicProxy::SendScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer) {
  const Rooms rooms = rooms_.Get();
  const auto& room = IsEntered(rooms.origin) ? rooms.origin : rooms.next;
  if (!IsEntered(room)) return false;
  room->SendScPushReply(push, answer);
  return true;
}

void CZorRoomLogicProxy::SaveZorAbilityOption(const tagZorAbilityOption& option) {
  ZOR_LOG("save zor ability option");
  if (!saved_option_) saved_option_.emplace();
  if (!option.Has(EAOF_TEXT)) return;
  saved_option_->dwFlags |= EAOF_TEXT;
  saved_option_->strText = option.strText;
}

bool CZorRoomLogicProxy::RoomRedirect(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key) {
  Rooms rooms = rooms_.Get();
  if (!rooms.origin || closed_) return false;

  const bool same = SameServers(servers, (rooms.next ? rooms.next : rooms.origin)->servers());
  if (same) VELTRO_LOG_REPEATED(repeats_, kSameServersLine, kLogTrace, "ZORSDK", "svr list same with origin svr list");
  if (rooms.redirect) {
    if (same) {
      rooms.redirect->RoomRedirectError(kRedirectSameServers);
    } else {
      VELTRO_LOG_REPEATED(repeats_, kRunningLine, kLogTrace, "ZORSDK", "room redirect is processing");
    }
    return false;
  }
  if (same) {
    sink_->RoomLogic_OnIpRedirectStatus(kRedirectSameServers, redirect_progress_);
    return false;
  }

  ZOR_LOG_EACH(counts_->redirects, "RoomRedirect");
  rooms.next = MakeRef<CZorRoomLogic>(room_id, servers, key, session_, room_sink_, counts_, true);
  rooms.redirect = MakeRef<CRoomRedirect>(weak_.ref(), session_, rooms.origin, rooms.next, counts_);
  rooms_.Set(rooms);
  redirect_progress_ = 1;
  rooms.redirect->Start(saved_option_);
  return true;
}

void CZorRoomLogicProxy::OnRedirectSucceeded() { sink_->RoomLogic_OnIpRedirectStatus(kRedirectSucceeded, 0); }

void CZorRoomLogicProxy::OnOriginLeft() {
  const Rooms rooms = rooms_.Get();
  if (!rooms.next) return;
  rooms.next->TakeOverMembers(*rooms.origin);
  EndRedirect(rooms.next, rooms.origin);
  ZOR_LOG_EACH(counts_->redirects, "Swap Room Logic");
  rooms.next->KeepServersLine();
}

void CZorRoomLogicProxy::OnRedirectFailed(RedirectStatus status) {
  const Rooms rooms = rooms_.Get();
  if (!rooms.next) return;
  const uint32_t progress = redirect_progress_;
  const bool origin_lost = origin_lost_unnoticed_;
  EndRedirect(rooms.origin, rooms.next);
  sink_->RoomLogic_OnIpRedirectStatus(status, progress);
  if (origin_lost) ReportConnectionLost(rooms.origin);
}

void CZorRoomLogicProxy::EndRedirect(CZorRoomLogic* kept, CZorRoomLogic* dropped) {
  dropped->Retire();
  retired_ = dropped;
  redirect_progress_ = 0;
  origin_lost_unnoticed_ = false;

  // Another thread may have destroyed the proxy meanwhile.
  const Rooms ended = rooms_.With([&](Rooms& rooms) { return rooms.origin ? std::exchange(rooms, {kept}) : Rooms{}; });
  if (ended.redirect) ended.redirect->Abandon();
}

}  // namespace veltro
