#pragma once

#include <veltro/av/room.h>

#include "applogic/network_callback.h"
#include "base/log_repeats.h"
#include "client/application_callbacks.h"
#include "client/av_state_queue.h"
#include "client/endpoint_list.h"
#include "client/media_path.h"
#include "client/room_views.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/members/entry_handler.h"
#include "zorsdk/members/quit_handler.h"
#include "zorsdk/roomlogic/room_logic_api.h"
#include "zorsdk/session/session_api.h"

namespace veltro::av {

class AVContextImpl;

// The room, over one session of the engine. It is used once: Init, EnterRoom, ExitRoom, Uninit. Its owner may call
// Uninit at any moment, also from inside a report, and nothing is reported afterwards; whatever is reporting holds a
// reference meanwhile. Main thread, except for the two events that say otherwise.
class AVRoomMultiImpl final : public AVRoomMulti, public CRefCountSafe {
 public:
  explicit AVRoomMultiImpl(AVContextImpl& context);
  ~AVRoomMultiImpl() override;

  bool Init(uint64_t self_tiny_id, const tagInfoForEnterRoom& info);
  // Says goodbye to the server if that is still to do, and stops the engine without waiting for an answer.
  void Uninit();

  // Public result codes. After 0 the delegate is told the outcome.
  int EnterRoom(AVRoom::Delegate& room_delegate, const AVRoom::Info& param);
  int ExitRoom(int reason);

  // Tells the delegate the events, and asks for the identifiers that are missing.
  void Publish(EndpointChanges changes);
  // The application service's answer to a redirect's application. Any thread: the answer moves to the main thread
  // before it touches the room.
  void OnApplyRedirectCallback(int result, const ApplyReply* reply);

  // AVRoomMulti
  const Info* GetRoomInfo() override;
  uint64_t GetRoomId() override;
  int GetRoomType() override;
  std::string GetQualityTips() override;
  void Reserved(uint32_t) override {}
  int GetEndpointCount() override;
  int GetEndpointList(AVEndpoint*** endpoints) override;
  AVEndpoint* GetEndpointById(const std::string& identifier) override;

  bool IsInited() const { return session_ != nullptr; }
  // As far as the engine has told.
  bool IsInRoom() const { return IsInited() && room_state_ == kRoomEntered; }
  // The host has been told of the entry, and has not asked to leave.
  bool IsEnteredForHost() const;
  // The report of the exit is to come.
  bool IsLeaving() const { return is_leaving_; }

  // These hold between Init and Uninit.
  AVContextImpl& context() const { return context_; }
  IZorSession* GetSession() const { return session_; }
  IZorRoomLogic* GetRoomLogic() const { return room_logic_; }
  IZorAudioLogic* GetAudioLogic() const { return audio_logic_; }
  IZorVideoLogic* GetVideoLogic() const { return video_logic_; }
  MediaPath& media_path() const { return *media_path_; }
  AVStateQueue& av_state() { return av_state_; }
  RoomViews& views() { return views_; }
  const EndpointList& endpoints() const { return endpoints_; }
  uint64_t self_tiny_id() const { return self_tiny_id_; }
  uint32_t relation_id() const { return room_info_.relation_id; }

 private:
  friend CZorRoomQuitCallback<AVRoomMultiImpl>;
  friend CZorRoomRequestCallback<AVRoomMultiImpl>;
  friend CZorSessionSink<AVRoomMultiImpl>;

  // Entering and leaving: room_multi_impl.cc.
  void OnRoomRequestCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id, bool,
                             uint32_t);
  void OnRoomQuitCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id);
  bool LogCompletion(const char* name, EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply,
                     uint32_t room_id) const;
  void Leave(int reason);
  void ReleaseEngine();
  void OnWorkCallDropped();

  // The session's events: room_events.cc. None comes after Leave or Uninit.
  void RoomLogic_OnStateChanged(RoomState old_state, RoomState new_state);
  void RoomLogic_OnUserDelete(const UserList& users);
  void RoomLogic_OnUserInfoUpdate(const UserList& users);
  void RoomLogic_OnUserJoin(const UserList& users);
  void RoomLogic_OnUserVideoStateChanged(const UserList& users);
  void RoomLogic_OnServerRefused(uint16_t, int32_t);
  void RoomLogic_OnConnectBreakup();
  void RoomLogic_OnServerKickOut(uint8_t);
  void RoomLogic_OnIpRedirect(uint32_t);
  void RoomLogic_OnIpRedirectStatus(RedirectStatus, uint32_t);
  void RoomLogic_OnPrivilegeDiffNotify(const tagPrivilegeDiffNotify& change);
  void AudioLogic_OnDeviceStart(const std::string& device_id, int32_t result);
  void AudioLogic_OnDeviceStop(const std::string& device_id, int32_t result);
  void AudioLogic_OnUserSwitch(const tagUserSwitch& change);
  void VideoLogic_OnDeviceStart(const std::string& device_id, int32_t result);
  void VideoLogic_OnDeviceStop(const std::string& device_id, int32_t result);
  // On the work thread; they touch no member.
  void RoomLogic_OnHelloBegin(uint32_t& counter, uint16_t& value1, uint16_t& value2);
  std::string TinyIdToIdentifier(uint64_t tiny_id);

  void OnTinyId2OpenId(int ret_code, const INetworkCallBack::Identifiers& identifiers,
                       const INetworkCallBack::TinyIds&);
  void TakeRedirectAnswer(int result, const ApplyReply* reply);
  // Hands the servers of the answer to the session, which moves the room there.
  void AVRoomIPRedirectInternal();
  void EndUnasked(int reason);

  WeakOwner<AVRoomMultiImpl> weak_{this};
  AVContextImpl& context_;
  AVRoom::Delegate* room_delegate_ = nullptr;  // from EnterRoom to the report of the exit
  uint64_t self_tiny_id_ = 0;
  RoomInfoInternal room_info_;
  tagInfoForEnterRoom info_for_enter_room_;
  RoomState room_state_ = kRoomNone;
  bool is_entered_ = false;  // the entry's success has been reported
  bool is_leaving_ = false;
  int exit_reason_ = 0;  // when not 0, it is reported in place of the quit's result
  // Of the lines on what a server may repeat without end: its redirects, by the answers that they bring, its
  // changes of privilege, by kind and value, and the look-ups of members whom it brings back, by their tiny ids.
  LogRepeats redirect_answers_;
  LogRepeats privilege_changes_;
  LogRepeats look_up_lines_;

  CScopePtr<IZorSession> session_;
  CScopePtr<IZorRoomLogic> room_logic_;
  CScopePtr<IZorAudioLogic> audio_logic_;
  CScopePtr<IZorVideoLogic> video_logic_;
  CScopePtr<MediaPath> media_path_;
  CZorThreadMgr::DropWatch drop_watch_;  // from Init to Uninit

  AVStateQueue av_state_{*this};
  RoomViews views_{*this};
  EndpointList endpoints_{weak_.ref()};

  CKLRefSinkPtr<CZorSessionSink<AVRoomMultiImpl>> session_sink_{this};
  CKLRefSinkPtr<CZorRoomRequestCallback<AVRoomMultiImpl>> room_request_callback_{this};
  CKLRefSinkPtr<CZorRoomQuitCallback<AVRoomMultiImpl>> room_quit_callback_{this};
  CKLRefSinkPtr<CNetworkCallBack<AVRoomMultiImpl>> network_callback_{this};
  CKLRefSinkPtr<CApplyCreateRoomCallback<AVRoomMultiImpl, &AVRoomMultiImpl::OnApplyRedirectCallback>>
      apply_redirect_callback_{this};
};

}  // namespace veltro::av
