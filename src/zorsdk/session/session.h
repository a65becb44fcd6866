#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "keel/sync.h"
#include "zorsdk/session/event_batch.h"
#include "zorsdk/session/session_api.h"
#include "zorsdk/session/session_media.h"

namespace veltro {

// Enters and leaves the room, and stands between its events and the client (session_events.cc). Everything beneath it
// holds it weakly, but for the length of a call, so the last reference may go on any thread.
class CZorSession final : public IZorSession, public ICoreSession, public IRoomSession {
 public:
  CZorSession(uint32_t video_mode, IZorSessionSink* sink);
  ~CZorSession() override;

  // Makes the media engine from the factory's last argument; null when it cannot.
  using EngineMaker = std::function<CScopePtr<IAvox>(uint32_t engine_argument)>;

  // Once, before anything else. After false the session can only be released.
  bool Create(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key, uint32_t engine_argument,
              const EngineMaker& make_engine = CreateEngine);

  // This engine treats every audio category alike.
  static CScopePtr<IAvox> CreateEngine(uint32_t engine_argument);

  // IZorSession
  bool Request(const tagZorAbilityOption& option, IZorRoomRequestCallback* callback) override;
  bool Accept(const tagZorAbilityOption& option, IZorRoomAcceptCallback* callback) override;
  void Close(uint32_t reason, IZorRoomQuitCallback* callback) override;
  void Destroy() override { media_->room().Destroy(); }
  CScopePtr<IZorRoomLogic> GetRoomLogic() override { return media_->room().GetCurrentRoomLogic(); }
  CScopePtr<IZorAudioLogic> GetAudioLogic() override { return media_->audio().GetOrCreate(); }
  CScopePtr<IZorVideoLogic> GetVideoLogic() override { return media_->video().GetOrCreate(); }
  bool RoomRedirect(uint32_t room_id, std::span<const tagNetworkAddr> servers, ByteSpan key) override;
  void SetPBMode(bool on) override { pb_mode_ = on; }
  void SetExtFlag(bool on) override { ext_flag_ = on; }
  void SetIgnoreUserAudio(bool ignore, uint64_t uin) override { media_->SetIgnoreUserAudio(ignore, uin); }

  // ICoreSession
  uint32_t GetVideoMode() const override { return video_mode_; }
  bool IsPBMode() const override { return pb_mode_; }
  bool GetExtFlag() const override { return ext_flag_; }
  void SetSubVideoAudio(bool on) override;
  std::optional<uint32_t> GetSubVideoSrcType() override;
  void EnableVirtualSonde(bool on) override;

  // IRoomSession
  std::string TinyIdToIdentifier(uint64_t uin) override;
  bool FillMediaLimits(tagZorAbilityOption& option) override { return media_->FillLimits(option); }
  void StartAudioCheck(uint32_t interval_ms, uint32_t count) override;
  void EnumVideoDevices(std::function<void()> done) override;

 private:
  friend CZorRoomSink<CZorSession>;
  friend CAudioSink<CZorSession>;
  friend CVideoSink<CZorSession>;

  using SendEntry = std::function<bool(IRoomLogicControl& room, const tagZorAbilityOption& option)>;
  using FailEntry = std::function<void(uint32_t room_id)>;

  bool Enter(RoomState state, const tagZorAbilityOption& option, SendEntry send, FailEntry fail);
  void Enter_AsyncFire(RoomState state, tagZorAbilityOption option, const SendEntry& send, const FailEntry& fail);
  void Enter_SafeCallback(RoomState state, const FailEntry& fail);
  bool FillAbilityOption(tagZorAbilityOption& option);

  // Calls the client's sink on the main thread, if the session is still open by then.
  template <class Event, class... Args>
  void Relay(Event event, const Args&... args);
  // Member events, and the events that a room server may repeat without end, join the batch that waits for the main
  // thread, while nothing else has been queued after it.
  void RelayMembers(void (CMemberBatch::*merge)(const UserList&), const UserList& users);
  template <class Event, class... Args>
  void RelayInBatch(CEventBatch::Kind kind, Event event, const Args&... args);
  void Batch(const std::function<void(CEventBatch& batch)>& add);
  void Batch_SafeNotify(const std::shared_ptr<CEventBatch>& batch);
  void NotifyMembers(CMemberBatch& members);

  void RoomLogic_OnStateChanged(IZorRoomLogic*, RoomState old_state, RoomState new_state);
  void RoomLogic_OnUserDelete(IZorRoomLogic*, const UserList& users);
  void RoomLogic_OnUserInfoUpdate(IZorRoomLogic*, const UserList& users);
  void RoomLogic_OnUserJoin(IZorRoomLogic*, const UserList& users);
  void RoomLogic_OnUserPosChanged(IZorRoomLogic*, const UserList& users);
  void RoomLogic_OnUserVideoStateChanged(IZorRoomLogic*, const UserList& users);
  void RoomLogic_OnFillAbilityOption(IZorRoomLogic*, tagZorAbilityOption& option) { FillAbilityOption(option); }
  void RoomLogic_OnHelloBegin(IZorRoomLogic*, tagHelloSend& hello);
  void RoomLogic_OnHelloEnd(IZorRoomLogic*, uint32_t rtt, uint16_t loss);
  void RoomLogic_OnRecv0x1BScPush(IZorRoomLogic*, const tagZorAbilityOption& option);
  void RoomLogic_OnRecvQosPush(IZorRoomLogic*, const std::optional<tagAudioControl>& audio_control,
                               const std::optional<tagVideoControl>& video_control);
  void RoomLogic_OnUserNetState(IZorRoomLogic*, const std::vector<tagZorUserNetState>&) {}
  void RoomLogic_OnSelfAudioBeSelected(IZorRoomLogic*, bool selected);
  void RoomLogic_OnRecvOtherScPush(IZorRoomLogic*, const tagScPushPacketRecv& push);
  void RoomLogic_OnRecvStreamPacket(IZorRoomLogic*, const tagStreamPacket& packet);
  void RoomLogic_OnServerRefused(IZorRoomLogic*, uint16_t reply_command, int32_t result);
  void RoomLogic_OnConnectBreakup(IZorRoomLogic*);
  void RoomLogic_OnServerKickOut(IZorRoomLogic*, uint8_t code);
  void RoomLogic_OnRecvIpRedirectScPush(IZorRoomLogic*, uint32_t value);
  void RoomLogic_OnIpRedirectStatus(RedirectStatus status, uint32_t progress);
  void RoomLogic_OnPrivilegeDiffNotify(IZorRoomLogic*, const tagPrivilegeDiffNotify& change);
  void AudioLogic_OnDeviceStart(const std::string& device_id, int32_t result);
  void AudioLogic_OnDeviceStop(const std::string& device_id, int32_t result);
  void AudioLogic_OnUserSwitch(const tagUserSwitch& change);
  void VideoLogic_OnDeviceStart(const std::string& device_id, int32_t result);
  void VideoLogic_OnDeviceStop(const std::string& device_id, int32_t result);
  void VideoLogic_OnSubVideoData(ByteSpan block) { media_->Send(block); }

  void RoomLogic_OnRecvOtherScPush_SafeNotify(const tagScPushPacketRecv& push);
  void StartHello() { media_->room().StartHello(); }
  void LogTips();
  void HandOverMedia() noexcept;

  CZorWorkTaskHelper work_task_;
  const uint32_t video_mode_;
  std::atomic<bool> pb_mode_ = true;
  std::atomic<bool> ext_flag_ = false;
  kl::Guarded<CScopePtr<IZorSessionSink>> client_;  // null once closed
  std::shared_ptr<CSessionMedia> media_;            // set by Create; shared only to be posted at the end
  // The call that takes the media down on the work thread, made with the session so that, at its end, handing the
  // media over wants no memory but the queue's.
  const std::shared_ptr<std::shared_ptr<CSessionMedia>> parting_ = std::make_shared<std::shared_ptr<CSessionMedia>>();
  CScopeCall part_ = [parting = parting_] { parting->reset(); };
  uint32_t last_tip_tick_ = 0;  // the work thread's
  // The batch that waits for the main thread, null once taken or once another event was queued after it. So the queue
  // holds one batch for each other event at most, and each batch what CEventBatch says.
  kl::Guarded<std::shared_ptr<CEventBatch>> open_batch_;
  bool told_dropped_ = false;  // the main thread's: unknown pushes dropped are told once a session

  WeakOwner<CZorSession> weak_{this};
  WeakOwner<ICoreSession> weak_for_logics_{this};
  WeakOwner<IRoomSession> weak_for_room_{this};
  CKLRefSinkPtr<CZorRoomSink<CZorSession>> room_sink_{this};
  CKLRefSinkPtr<CAudioSink<CZorSession>> audio_sink_{this};
  CKLRefSinkPtr<CVideoSink<CZorSession>> video_sink_{this};
};

}  // namespace veltro
