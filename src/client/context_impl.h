#pragma once

#include <veltro/av/context.h>

#include <memory>
#include <optional>

#include "applogic/network_callback.h"
#include "applogic/room_info_internal.h"
#include "client/application_callbacks.h"
#include "client/config_loader.h"
#include "client/device/device_host.h"
#include "client/refusals.h"
#include "client/runtime.h"

namespace veltro::av {

class AVAudioDeviceMgrImpl;
class AVRoomMultiImpl;
class AVVideoDeviceMgrImpl;
class RoomStay;

// Main thread; but any thread may construct it, and destroy it if it was never started. The host may destroy it inside
// any call to the host, which is therefore the last thing a method does.
class AVContextImpl : public AVContextInternal, public IDeviceHost {
 public:
  explicit AVContextImpl(const Config& config);
  ~AVContextImpl() override;

  // AVContext
  int StartContext(StartCompleteCallback start_complete_callback, void* custom_data) override;
  int StopContext(CloseCompleteCallback close_complete_callback, void* custom_data) override;
  int EnterRoom(AVRoom::Delegate* room_delegate, const EnterRoomParam* param) override;
  int ExitRoom() override;
  AVRoom* GetRoom() override;
  AVAudioCtrl* GetAudioCtrl() override;
  AVDeviceMgr* GetAudioDeviceMgr() override;
  AVVideoCtrl* GetVideoCtrl(uint32_t) override;
  AVDeviceMgr* GetVideoDeviceMgr(uint32_t) override;

  // AVContextInternal
  void SetApplyOption(bool flag) override { apply_option_ = flag; }
  int PromoteAuthority(const AVRoom::Info* room_info) override;

  // IDeviceHost
  bool IsRoomInited() const override { return room() != nullptr; }
  bool IsRoomEntered() const override { return GetRoomState() == kPhaseOn; }
  IZorAudioLogic* GetAudioLogic() const override;
  IZorVideoLogic* GetVideoLogic() const override;
  IMediaPath* GetMediaPath() const override;
  uint32_t GetRequestedAVState() const override;
  int ChangeAVState(uint32_t av_state) override;

  Phase GetRoomState() const;
  uint64_t GetSelfTinyId() const { return self_tiny_id_; }
  // Null unless it is initialised.
  AVRoomMultiImpl* room() const;
  // Each is made when first needed, and goes with the room.
  AVAudioDeviceMgrImpl& audio_device_mgr();
  AVVideoDeviceMgrImpl& video_device_mgr();

  void SetExternalCapAbility(const ExternalCapAbility& ability) { external_cap_ability_ = ability; }
  // Hands the configured encoder settings to the room's engine.
  void PrepareEncParam();
  // Ends the stay, and with it the devices and the room.
  void UninitForRoom();

 private:
  template <class Function>
  struct Completion {
    Function function = nullptr;
    void* custom_data = nullptr;
  };

  void OnInitNetworkProxy(int ret_code, uint64_t self_tiny_id);
  void OnConfigReady();
  void OnStartContextComplete(int ret_code);
  void InitAVCtrl();
  void UninitAVCtrl();
  void StopServices();
  // Whether the identifier signed in to the service is the configured one. Logs when not.
  bool IsSignedInAsConfigured() const;
  bool IsStartedOrLog() const;

  bool TakeRoomInfo(const EnterRoomParam& param);
  void OnApplyEnterRoomCallback(int result, const ApplyReply* reply);
  void UninitDevice();

  const RuntimeHold runtime_;  // first, so that it ends last
  WeakOwner<AVContextImpl> weak_{this};
  const Config config_;

  Phase context_state_ = kPhaseOff;
  Completion<StartCompleteCallback> start_completion_;
  // A start completes when both hold.
  bool network_ready_ = false;
  bool config_ready_ = false;
  uint64_t self_tiny_id_ = 0;

  std::unique_ptr<AVAudioCtrl> audio_ctrl_;
  std::unique_ptr<AVVideoCtrl> video_ctrl_;
  CScopePtr<AVAudioDeviceMgrImpl> audio_device_mgr_;
  CScopePtr<AVVideoDeviceMgrImpl> video_device_mgr_;
  std::unique_ptr<RoomStay> stay_;

  RoomInfoInternal room_info_;  // of the last entry, some of which the next one inherits
  bool apply_option_ = true;
  std::optional<ExternalCapAbility> external_cap_ability_;

  CKLRefSinkPtr<CNetworkCallBack<AVContextImpl>> network_callback_{this};
  CKLRefSinkPtr<CApplyCreateRoomCallback<AVContextImpl, &AVContextImpl::OnApplyEnterRoomCallback>>
      apply_enter_room_callback_{this};
  ConfigLoader control_config_{base::Bind(weak_, &AVContextImpl::OnConfigReady)};
};

}  // namespace veltro::av
