#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "keel/sync.h"
#include "zorsdk/commands/room_state_handler.h"
#include "zorsdk/roomlogic/push_dispatcher.h"
#include "zorsdk/roomlogic/room_log_counts.h"
#include "zorsdk/roomlogic/room_logic_api.h"
#include "zorsdk/roomlogic/saved_views.h"

namespace veltro {

// One member's stay in one room, on one list of servers. room_logic.cc has its life and its state, room_members.cc the
// member list, room_commands.cc the commands; the connection, the hello and the pushes are collaborators.
//
// Any thread. Each piece of shared state has a lock of its own, and nothing is called under any of them.
class CZorRoomLogic final : public IRoomLogicControl, public ICoreRoomLogic {
 public:
  // `counts` are the call's; a room logic made for a redirect tells of its life through them too, so that the first
  // redirect's lines are told whole and the repeats of later ones are not.
  CZorRoomLogic(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key, WeakRef<IRoomSession> session,
                IZorRoomSink* sink, std::shared_ptr<RoomLogCounts> counts = std::make_shared<RoomLogCounts>(),
                bool redirected = false);
  ~CZorRoomLogic() override;

  // Once, before the last reference goes. No event follows, and commands that are out get no result.
  void Destroy();
  // The same, but those commands end with -2, provided that this object lives until the main thread has heard so.
  void Retire();

  // Gets out of the room, or gives up entering it. False, with no callback to come, when no quit could be sent.
  bool Leave(uint32_t reason, IZorRoomQuitCallback* callback);

  const WeakRef<CZorRoomLogic>& weak() const { return weak_.ref(); }
  std::span<const tagNetworkAddr> servers() const { return link_.servers(); }
  // Makes the room's server the one that each log file begins with (VELTRO_LOG_IDENTITY): the one in use, or else the
  // first of its list.
  // The first room does so as it is made, a redirect's once it has taken over.
  void KeepServersLine() const;

  // What a redirect carries over from the origin.
  uint32_t GetLastAVStateRequest() const { return last_av_state_.Get().value_or(0); }
  SavedViews GetSavedViews() const { return saved_views_.Get(); }
  // As ChangeAVState, but it gives way to the next change, without a result, where another would block it.
  bool ReplayAVState(uint32_t state, IZorChangeAVStateCallback* callback);
  // Starts from the origin's list without an event, and keeps it current as the origin was last told to.
  void TakeOverMembers(const CZorRoomLogic& origin);

  // The state.
  uint32_t GetRoomID() const override { return room_info_->dwRoomID; }
  uint64_t GetSelfUin() const override;
  RoomState GetRoomState() const override { return state_; }
  RoomState SetRoomState(RoomState state) override;
  bool ChangeRoomState(RoomState from, RoomState to) override;
  bool Request(bool protobuf, const tagZorAbilityOption& option, IZorRoomRequestCallback* callback) override;
  bool Accept(bool protobuf, const tagZorAbilityOption& option, IZorRoomAcceptCallback* callback) override;
  bool Quit(uint32_t reason, IZorRoomQuitCallback* callback) override;
  void DropStateHandler(const CRoomStateHandler& handler) override;

  // The line.
  std::optional<tagNetworkAddr> GetCurrentServer() const override { return link_.GetCurrentServer(); }
  bool ConnectNextServer() override;
  void OnConnectionLost() override;
  void StartHello() override { hello_.Start(); }
  void SetBreakupTimeout(uint32_t seconds) override { hello_.SetBreakupTimeout(seconds); }
  tagRoomNetStat GetNetStatistics() const override;
  bool SendData(ByteSpan data, uint8_t kind) override;
  bool SendScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer) override;
  void EnableUDTV2(bool on) override { udt_.EnableUDTV2(on); }
  void SetSpeciUDTParam(const tagSpeciUDTParam& param) override { udt_.SetSpeciUDTParam(param); }
  bool FillUDTLimit(tagZorAbilityOption& option) const override { return udt_.FillUDTLimit(option); }

  // The members.
  bool SetUserInfoFetch(uint32_t interval_ms, uint32_t max_failures) override;
  bool FetchUserInfo() override;
  void ResetUserList(std::span<const tagUserInfo> users) override;
  uint32_t GetUserCount() const override;
  uint32_t GetVideoUserCount() const override;
  UserList GetUserList() const override;
  UserList GetVideoUserList() const override;
  std::optional<tagZorUserInfo> GetUserInfo(uint64_t uin) const override;

  // The commands.
  bool RequestView(std::span<const tagZorView> views, uint32_t flags, IZorRequestViewCallback* callback) override;
  uint32_t GetAVState() const override { return room_info_->dwAVState; }
  bool ChangeAVState(uint32_t state, IZorChangeAVStateCallback* callback) override;
  bool ChangeAVAbility(tagZorAbilityOption option, IZorChangeAVAbilityCallback* callback) override;
  bool RequestShareRight(uint32_t value, IZorRequestShareRightCallback* callback) override;
  bool ReleaseShareRight(uint32_t value, IZorReleaseShareRightCallback* callback) override;
  bool Ban(uint64_t uin, uint8_t operation, IZorBanCallback* callback) override;
  bool ModifyOption(uint8_t option1, uint8_t option2, uint8_t option3, IZorModifyOptionCallback* callback) override;
  bool ChangeWorkMode(uint16_t value1, uint16_t value2, IZorChangeWorkModeCallback* callback) override;
  bool ModifyGAdmin(uint64_t uin, uint8_t operation, IZorModifyGAdminCallback* callback) override;
  bool GetMicData(const std::array<bool, 5>& items, IAVMicGetDataCallback* callback) override;
  bool ChangeMicData(uint32_t flags, const tagMicSetDataInfo& info, IAVMicChangeDataCallback* callback) override;
  bool SendEmbedCmd(uint16_t id, ByteSpan payload, IAVEmbedCmdCallback* callback) override;
  IEmbedSubCmdSender& GetEmbedSubCmdSender() override { return embed_cmd_; }
  bool SendCsCmd(std::shared_ptr<tagCsCmdDataSend> request, IZorCsCmdCallback* callback) override;
  bool SendUdtCsCmd(std::shared_ptr<tagCsCmdDataSend> request, IZorCsCmdCallback* callback) override;
  std::optional<int32_t> TestSpeed(ByteSpan data, uint32_t timeout_ms, IZorTestSpeedCallback* callback) override;
  void TestSpeed_OnCallback(int32_t key) override;

 private:
  friend CZorCsSink<CZorRoomLogic>;
  friend CZorUserInfoSink<CZorRoomLogic>;
  friend CHelloCallback<CZorRoomLogic>;

  struct Jobs;
  // `lines` counts the lines on the views that the jobs ask for.
  static std::shared_ptr<const Jobs> MakeJobs(const WeakRef<IZorCsProcessor>& processor, tagRoomInfo* room_info,
                                              std::shared_ptr<LogRepeats> lines);

  struct FetchSettings {
    uint32_t interval_ms = 0;
    uint32_t max_failures = 0;
  };

  void OnStateChanged(RoomState old_state, RoomState new_state);
  template <class Handler, class Callback>
  bool StartEntry(CScopePtr<Handler> handler, const tagZorAbilityOption& option, Callback* callback);
  void TellSpeedTests(CsState old_state, CsState new_state) const;
  bool SendPacked(CsFraming framing, std::shared_ptr<tagCsCmdDataSend> request, IZorCsCmdCallback* callback) const;

  void CsSink_OnStateChanged(CsState old_state, CsState new_state);
  void CsSink_OnRecvScPush(const tagScPushPacketRecv& push);
  void CsSink_OnRecvPBScPush(const tagPBCmdPacket& push);
  void CsSink_OnRecvStream(const tagStreamPacket& packet);

  void OnHelloCallback(EZORCALLBACK_RESULT result, const tagHelloSend& hello, const tagHelloReply* reply) {
    hello_.OnHelloCallback(result, hello, reply);
  }

  void OnServerRefused(uint16_t reply_command, int32_t result) const;
  void OnUserDelete(const UserList& users) const;
  void OnUserInfoUpdate(const UserList& users) const;
  void OnUserJoin(const UserList& users) const;
  void OnUserPosChanged(const UserList& users) const;

  const CZorWorkTaskHelper work_task_;
  const std::shared_ptr<RoomLogCounts> counts_;
  const std::shared_ptr<LogRepeats> lines_;  // of its life and its connections': its own, or the call's for a redirect
  const WeakRef<IRoomSession> session_;
  const CScopePtr<tagRoomInfo> room_info_;

  WeakOwner<CZorRoomLogic> weak_{this};
  WeakOwner<ICoreRoomLogic> weak_core_{this};
  CKLRefSinkPtr<CZorCsSink<CZorRoomLogic>> cs_sink_{this};
  CKLRefSinkPtr<CZorUserInfoSink<CZorRoomLogic>> user_info_sink_{this};
  CKLRefSinkPtr<CHelloCallback<CZorRoomLogic>> hello_callback_{this};

  std::atomic<RoomState> state_ = kRoomNone;
  kl::Guarded<CScopePtr<CRoomStateHandler>> state_handler_;
  kl::Guarded<std::map<int32_t, CScopePtr<CRoomStateHandler>>> speed_tests_;
  kl::Guarded<std::optional<uint32_t>> last_av_state_;
  std::atomic<bool> last_av_state_is_replay_ = false;
  kl::Guarded<SavedViews> saved_views_;
  kl::Guarded<FetchSettings> last_fetch_;  // the latest that did not stop the fetch

  CRoomEvents events_;
  CServerLink link_;
  kl::Guarded<CScopePtr<CZorUserInfoMgr>> members_;  // empty after Destroy
  const std::shared_ptr<const Jobs> jobs_;
  CEmbedCmdHandler embed_cmd_{link_.proxy()};
  CMicDataHandler mic_data_{link_.proxy()};
  CUdtSettings udt_{link_, counts_->udt};
  CHelloLoop hello_{events_, link_, room_info_, session_, hello_callback_};
  CPushDispatcher pushes_{link_, {events_, members_, hello_, udt_, embed_cmd_, mic_data_}, *counts_};
};

}  // namespace veltro
