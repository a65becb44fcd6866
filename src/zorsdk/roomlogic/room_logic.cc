#include "zorsdk/roomlogic/room_logic.h"

#include <utility>

#include "base/log.h"
#include "base/log_repeats.h"
#include "base/posted_call.h"
#include "keel/net.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/common/session_registry.h"
#include "zorsdk/members/entry_handler.h"
#include "zorsdk/members/quit_handler.h"

namespace veltro {

CZorRoomLogic::CZorRoomLogic(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key,
                             WeakRef<IRoomSession> session, IZorRoomSink* sink, std::shared_ptr<RoomLogCounts> counts,
                             bool redirected)
    : counts_(std::move(counts)),
      lines_(redirected ? std::shared_ptr<LogRepeats>(counts_, &counts_->redirects) : std::make_shared<LogRepeats>()),
      session_(std::move(session)),
      room_info_(MakeRef<tagRoomInfo>(room_id, ToBuffer(key))),
      events_(this, sink),
      link_(servers, room_info_, cs_sink_.get(), lines_),
      members_(MakeRef<CZorUserInfoMgr>(link_.proxy(), user_info_sink_.get())),
      jobs_(MakeJobs(link_.proxy(), room_info_, lines_)) {
  ZOR_LOG_EACH(*lines_, "CZorRoomLogic::CZorRoomLogic");
  ZOR_LOG_EACH(*lines_, "Create. room id = %d", room_id);
  for (const tagNetworkAddr& server : servers) {
    ZOR_LOG_EACH(*lines_, "%s server %s:%d", server.bTcp ? "tcp" : "udp", klnet_iptostr(server.dwIp).c_str(),
                 server.wPort);
  }
  if (!redirected) KeepServersLine();
}

// Kept, not written: the room has written its servers as it was made. The one in use, or else the first of the list,
// which the room tries first.
void CZorRoomLogic::KeepServersLine() const {
  const std::optional<tagNetworkAddr> in_use = GetCurrentServer();
  if (!in_use && servers().empty()) return;
  const tagNetworkAddr& server = in_use ? *in_use : servers().front();
  VELTRO_LOG_IDENTITY_IF(false, kLogTrace, "ZORSDK", "%s server %s:%d", server.bTcp ? "tcp" : "udp",
                         klnet_iptostr(server.dwIp).c_str(), server.wPort);
}

CZorRoomLogic::~CZorRoomLogic() { ZOR_LOG_EACH(*lines_, "CZorRoomLogic::~CZorRoomLogic()"); }

void CZorRoomLogic::Destroy() {
  if (const auto members = members_.Exchange(nullptr)) members->SetFetchInterval(0);
  events_.DropSink();
  weak_core_.Detach();
  hello_.Stop();
  link_.Destroy();
  state_handler_.Set(nullptr);
  speed_tests_.Set({});

  // The quit that the session was kept for will never end now.
  if (state_ == kRoomQuitting) ZORAPI_RemoveSession(session_->GetHost());
}

void CZorRoomLogic::Retire() {
  if (const auto processor = link_.processor()) processor->FailPendingCommands();
  Destroy();
}

uint64_t CZorRoomLogic::GetSelfUin() const { return ZORAPI_GetSDKEnvUin(); }

RoomState CZorRoomLogic::SetRoomState(RoomState state) {
  const RoomState old_state = state_.exchange(state);
  OnStateChanged(old_state, state);
  return old_state;
}

bool CZorRoomLogic::ChangeRoomState(RoomState from, RoomState to) {
  if (!state_.compare_exchange_strong(from, to)) return false;
  OnStateChanged(from, to);
  return true;
}

// The registry keeps the session alive through a quit, also when the client has let go of it.
void CZorRoomLogic::OnStateChanged(RoomState old_state, RoomState new_state) {
  if (old_state == new_state) return;
  ZOR_LOG_EACH(*lines_, "Room State Changed - OldState = %u, NewState = %u", old_state, new_state);

  const CScopePtr<CZorRoomLogic> alive(this);
  const auto session = session_->GetHost();
  if (new_state == kRoomQuitting) ZORAPI_AddSession(session);
  if (old_state == kRoomQuitting) ZORAPI_RemoveSession(session);
  events_.Raise(&IZorRoomSink::RoomLogic_OnStateChanged, old_state, new_state);
}

template <class Handler, class Callback>
bool CZorRoomLogic::StartEntry(CScopePtr<Handler> handler, const tagZorAbilityOption& option, Callback* callback) {
  state_handler_.Set(handler);
  if (handler->Start(option, callback)) return true;
  DropStateHandler(*handler);
  return false;
}

bool CZorRoomLogic::Request(bool protobuf, const tagZorAbilityOption& option, IZorRoomRequestCallback* callback) {
  if (state_ != kRoomRequesting || !ConnectNextServer()) return false;
  const bool started =
      StartEntry(CreateRoomRequestHandler(protobuf, weak_core_.ref(), link_.proxy(), room_info_), option, callback);
  ZOR_LOG_EACH(*lines_, "%s", started ? "Request Start" : "Request Error");
  return started;
}

bool CZorRoomLogic::Accept(bool protobuf, const tagZorAbilityOption& option, IZorRoomAcceptCallback* callback) {
  if (state_ != kRoomAccepting || !ConnectNextServer()) return false;
  const bool started =
      StartEntry(CreateRoomAcceptHandler(protobuf, weak_core_.ref(), link_.proxy(), room_info_), option, callback);
  started ? ZOR_LOG("Accept Start(dwRoomID=%u)", GetRoomID()) : ZOR_LOG("Accept Error");
  return started;
}

bool CZorRoomLogic::Quit(uint32_t reason, IZorRoomQuitCallback* callback) {
  hello_.ClearCounts();
  if (const RoomState state = state_; state != kRoomAccepting && state != kRoomEntered) return false;

  const auto handler = MakeRef<CRoomQuitHandler>(weak_core_.ref(), link_.proxy(), room_info_);
  state_handler_.Set(handler);
  if (!handler->Quit(reason, callback)) {
    ZOR_LOG_EACH(*lines_, "Quit Error");
    DropStateHandler(*handler);
    return false;
  }
  ZOR_LOG_EACH(*lines_, "Quit Start(dwRoomID=%u)", GetRoomID());
  return true;
}

bool CZorRoomLogic::Leave(uint32_t reason, IZorRoomQuitCallback* callback) {
  const RoomState state = state_;
  if (state != kRoomRequesting && state != kRoomAccepting && state != kRoomEntered) return false;

  const bool quitting = state != kRoomRequesting && Quit(reason, callback);
  if (state == kRoomEntered) SetUserInfoFetch(0, 0);
  if (!quitting) ChangeRoomState(state, kRoomNone);
  return quitting;
}

void CZorRoomLogic::DropStateHandler(const CRoomStateHandler& handler) {
  // Released on leaving, outside the lock.
  const CScopePtr<CRoomStateHandler> dropped = state_handler_.With([&](CScopePtr<CRoomStateHandler>& current) {
    return current == &handler ? std::exchange(current, nullptr) : nullptr;
  });
}

bool CZorRoomLogic::ConnectNextServer() {
  const bool moved = link_.ConnectNextServer();
  if (moved || !link_.processor()) TellSpeedTests(kCsConnected, kCsClosed);  // their processor is gone
  return moved;
}

// In every other state than kRoomEntered, a handler or a speed test draws the consequences of a closed connection.
void CZorRoomLogic::CsSink_OnStateChanged(CsState old_state, CsState new_state) {
  if (const auto handler = state_handler_.Get()) handler->OnCsStateChanged(old_state, new_state);
  TellSpeedTests(old_state, new_state);
  if (old_state == kCsConnected && new_state == kCsClosed) PostToMain(weak_core_, &ICoreRoomLogic::OnConnectionLost);
}

void CZorRoomLogic::OnConnectionLost() {
  const auto processor = link_.processor();
  if (!processor || processor->GetCsState() != kCsClosed) return;  // the news is of a server that was left since
  // A quit may have taken the room to kRoomNone already. Either way, no reply and no timeout can come any more.
  if (ChangeRoomState(kRoomEntered, kRoomNone) || state_ == kRoomNone) processor->FailPendingCommands();
}

void CZorRoomLogic::CsSink_OnRecvScPush(const tagScPushPacketRecv& push) {
  if (state_ == kRoomEntered) pushes_.Dispatch(push);
}

void CZorRoomLogic::CsSink_OnRecvPBScPush(const tagPBCmdPacket& push) {
  if (state_ == kRoomEntered) pushes_.Dispatch(push);
}

void CZorRoomLogic::CsSink_OnRecvStream(const tagStreamPacket& packet) {
  if (state_ != kRoomEntered) return;
  hello_.CountReceived(packet);
  events_.Raise(&IZorRoomSink::RoomLogic_OnRecvStreamPacket, packet);
}

bool CZorRoomLogic::SendData(ByteSpan data, uint8_t kind) {
  if (state_ != kRoomEntered) return false;
  hello_.CountSent(data, kind);
  const auto processor = link_.processor();
  return processor && processor->SendStreamData(data, kind);
}

bool CZorRoomLogic::SendScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer) {
  const auto processor = link_.processor();
  return processor && processor->SendScPushReply(push, answer, nullptr);
}

tagRoomNetStat CZorRoomLogic::GetNetStatistics() const {
  tagRoomNetStat stat = hello_.GetNetStatistics();
  stat.stServer = GetCurrentServer().value_or(tagNetworkAddr());
  return stat;
}

}  // namespace veltro
