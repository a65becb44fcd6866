#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "base/log_repeats.h"
#include "keel/sync.h"
#include "zorsdk/records/ability_option.h"
#include "zorsdk/roomlogic/room_logic.h"
#include "zorsdk/roomlogic/room_logic_proxy.h"
#include "zorsdk/roomlogic/room_redirect.h"

namespace veltro {

// proxy_calls.cc has the way down to the rooms, proxy_events.cc the way up to the session. Everybody works on a copy of
// `rooms_`, so nothing is called under its lock.
class CZorRoomLogicProxy final : public IRoomLogicProxy, public IRedirectOwner {
 public:
  CZorRoomLogicProxy(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key,
                     WeakRef<IRoomSession> session, IZorRoomSink* sink);
  ~CZorRoomLogicProxy() override;

  void Destroy() override;
  void Close(uint32_t reason, IZorRoomQuitCallback* callback) override;
  CScopePtr<IRoomLogicControl> GetCurrentRoomLogic() const override;
  bool RequestRoom(bool protobuf, const tagZorAbilityOption& option, IZorRoomRequestCallback* callback) override;
  bool AcceptRoom(bool protobuf, const tagZorAbilityOption& option, IZorRoomAcceptCallback* callback) override;
  bool QuitRoom(uint32_t reason, IZorRoomQuitCallback* callback) override;
  void SaveZorAbilityOption(const tagZorAbilityOption& option) override;
  bool RoomRedirect(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key) override;
  bool StartHello() override;
  RoomState GetRoomState() const override;
  RoomState SetRoomState(RoomState state) override;
  bool SendData(ByteSpan data, uint8_t kind) override;
  bool SendScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer) override;

 private:
  friend CZorRoomSink<CZorRoomLogicProxy>;

  struct Rooms {
    CScopePtr<CZorRoomLogic> origin;
    CScopePtr<CZorRoomLogic> next;  // these two only while a redirect runs
    CScopePtr<CRoomRedirect> redirect;
  };

  static bool IsEntered(const IZorRoomLogic* room) { return room && room->GetRoomState() == kRoomEntered; }
  CScopePtr<CZorRoomLogic> SoleRoom() const;

  void OnRedirectSucceeded() override;
  void OnOriginLeft() override;
  void OnRedirectFailed(RedirectStatus status) override;
  void EndRedirect(CZorRoomLogic* kept, CZorRoomLogic* dropped);

  bool IsRedirectRoomLogic(const IZorRoomLogic* room) const { return room == rooms_.Get().next; }
  bool IsLive(const IZorRoomLogic* room) const { return IsEntered(room) || !IsRedirectRoomLogic(room); }
  void OnOriginStateChanged(const Rooms& rooms, RoomState old_state, RoomState new_state);
  void OnNextStateChanged(const Rooms& rooms, RoomState old_state, RoomState new_state);
  void ReportConnectionLost(IZorRoomLogic* room);

  void RoomLogic_OnStateChanged(IZorRoomLogic* room, RoomState old_state, RoomState new_state);
  void RoomLogic_OnUserDelete(IZorRoomLogic* room, const UserList& users);
  void RoomLogic_OnUserInfoUpdate(IZorRoomLogic* room, const UserList& users);
  void RoomLogic_OnUserJoin(IZorRoomLogic* room, const UserList& users);
  void RoomLogic_OnUserPosChanged(IZorRoomLogic* room, const UserList& users);
  void RoomLogic_OnUserVideoStateChanged(IZorRoomLogic* room, const UserList& users);
  void RoomLogic_OnFillAbilityOption(IZorRoomLogic* room, tagZorAbilityOption& option);
  void RoomLogic_OnHelloBegin(IZorRoomLogic* room, tagHelloSend& hello);
  void RoomLogic_OnHelloEnd(IZorRoomLogic* room, uint32_t rtt, uint16_t loss);
  void RoomLogic_OnRecv0x1BScPush(IZorRoomLogic* room, const tagZorAbilityOption& option);
  void RoomLogic_OnRecvQosPush(IZorRoomLogic* room, const std::optional<tagAudioControl>& audio,
                               const std::optional<tagVideoControl>& video);
  void RoomLogic_OnUserNetState(IZorRoomLogic* room, const std::vector<tagZorUserNetState>& states);
  void RoomLogic_OnSelfAudioBeSelected(IZorRoomLogic* room, bool selected);
  void RoomLogic_OnRecvOtherScPush(IZorRoomLogic* room, const tagScPushPacketRecv& push);
  void RoomLogic_OnRecvStreamPacket(IZorRoomLogic* room, const tagStreamPacket& packet);
  void RoomLogic_OnServerRefused(IZorRoomLogic* room, uint16_t reply_command, int32_t result);
  void RoomLogic_OnConnectBreakup(IZorRoomLogic* room);
  void RoomLogic_OnServerKickOut(IZorRoomLogic* room, uint8_t code);
  void RoomLogic_OnRecvIpRedirectScPush(IZorRoomLogic* room, uint32_t value);
  void RoomLogic_OnIpRedirectStatus(RedirectStatus, uint32_t) {}  // no room logic raises it
  void RoomLogic_OnPrivilegeDiffNotify(IZorRoomLogic* room, const tagPrivilegeDiffNotify& change);

  const WeakRef<IRoomSession> session_;
  const CScopePtr<IZorRoomSink> sink_;
  WeakOwner<IRedirectOwner> weak_{this};
  CKLRefSinkPtr<CZorRoomSink<CZorRoomLogicProxy>> room_sink_{this};
  kl::Guarded<Rooms> rooms_;

  std::atomic<bool> closed_ = false;
  std::atomic<uint32_t> redirect_progress_ = 0;  // 1 from a server's order, or a redirect's start, until its end
  std::atomic<bool> redirect_hello_done_ = false;
  // Of the lines on what a server orders or pushes, which it may do without end.
  enum RepeatedLine : uint64_t { kOrderLine, kSameServersLine, kRunningLine, kRedirectPushLine, kRedirectQosLine };
  LogRepeats repeats_;
  const std::shared_ptr<RoomLogCounts> counts_ = std::make_shared<RoomLogCounts>();  // handed to each room logic

  // Main thread.
  std::optional<tagZorAbilityOption> saved_option_;
  bool origin_lost_unnoticed_ = false;
  CScopePtr<CZorRoomLogic> retired_;  // lives on to hand out the results of its last commands
};

}  // namespace veltro
