#pragma once

#include <veltro/av/room.h>

#include "base/log_repeats.h"
#include "client/application_callbacks.h"
#include "client/device/device_host.h"
#include "client/refusals.h"

namespace veltro::av {

class AVContextImpl;
class AVRoomMultiImpl;

template <class Host, void (Host::*kHandler)(int)>
struct CInitDeviceCallBack final : CKLRefSink<IInitDeviceCallBack, Host> {
  void OnInitDeviceCallback(int result) override { this->Forward(kHandler, result); }
};

// One stay in a room, from the accepted EnterRoom to the report that it has failed or ended:
//
//   application -> room and engine -> audio devices -> video devices -> encoder settings -> the server's consent
//
// Whatever is still under way dies with the stay, so the host hears of each end once, and never of an earlier stay's.
// Destroying it leaves the room in silence. Main thread.
class RoomStay final : private AVRoom::Delegate {
 public:
  RoomStay(AVContextImpl& context, AVRoom::Delegate& room_delegate, const AVRoom::Info& room_info);
  ~RoomStay() override;

  Phase phase() const { return phase_; }
  // Null until the application has been granted.
  AVRoomMultiImpl* room() const { return av_room_multi_; }

  void OnApplyEnterRoomCallback(int result, const ApplyReply* reply);
  // Only while the room is entered.
  void Exit();

 private:
  int TakeApplicationReply(int result, const ApplyReply* reply);
  void InitRoom();
  void OnInitAudioDeviceCallback(int result);
  void OnInitVideoDeviceCallback(int result);
  void RequestToEnterRoom();
  void RequestToExitRoom(int reason);

  // AVRoom::Delegate. The two completions always queue their internal twins, which may end the stay.
  void OnEnterRoomComplete(int result) override;
  void OnExitRoomComplete(int result) override;
  void OnEndpointsUpdateInfo(AVRoom::EndpointEventId eventid, std::vector<std::string> identifier_list) override;
  void OnPrivilegeDiffNotify(int privilege) override;

  void OnEnterRoomCompleteInternal(int result);
  void OnExitRoomCompleteInternal(int result);

  WeakOwner<RoomStay> weak_{this};
  AVContextImpl& context_;
  AVRoom::Delegate& room_delegate_;
  const AVRoom::Info room_info_;
  Phase phase_ = kPhaseStarting;
  LogRepeats privileges_;      // of the line on each change, which a server may repeat without end
  LogRepeats endpoint_lines_;  // of the lines on each event, by kind and identifier, which a server may repeat too
  tagInfoForEnterRoom info_for_enter_room_;
  CScopePtr<AVRoomMultiImpl> av_room_multi_;

  CKLRefSinkPtr<CInitDeviceCallBack<RoomStay, &RoomStay::OnInitAudioDeviceCallback>> init_audio_device_callback_{this};
  CKLRefSinkPtr<CInitDeviceCallBack<RoomStay, &RoomStay::OnInitVideoDeviceCallback>> init_video_device_callback_{this};
};

}  // namespace veltro::av
