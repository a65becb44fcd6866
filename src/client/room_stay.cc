/*
 * Takes one stay in a room from the server's reply to the application up to the report that
 * entering failed or the stay ended. Each step of entering starts the next only on success, and a
 * failure at any of them goes to OnEnterRoomComplete. Completions are queued to the main thread
 * rather than run in place, because handling one may destroy the stay while its caller is still on
 * the stack. phase_ decides whether the end of a room counts as a failed entry or as an exit, and
 * whether endpoint events reach the host.
 */
#include "client/room_stay.h"

#include "base/error_code_map.h"
#include "base/posted_call.h"
#include "client/common/client_log.h"
#include "client/context_impl.h"
#include "client/device/audio_device_mgr.h"
#include "client/device/video_device_mgr.h"
#include "client/room_multi_impl.h"
#include "client/view_list_oper.h"

namespace veltro::av {
namespace {

// AV_ERR_HAS_IN_THE_STATE is an error code by value but counts as ready here, so a manager that
// answers with it lets the entry go on.
bool IsDeviceMgrReady(int init_result) { return init_result == AV_OK || init_result == AV_ERR_HAS_IN_THE_STATE; }

}  // namespace

RoomStay::RoomStay(AVContextImpl& context, AVRoom::Delegate& room_delegate, const AVRoom::Info& room_info)
    : context_(context), room_delegate_(room_delegate), room_info_(room_info) {
  info_for_enter_room_.no_room_id = room_info.room_id == 0;
  info_for_enter_room_.audio_category = room_info.audio_category;
}

RoomStay::~RoomStay() {
  if (av_room_multi_) av_room_multi_->Uninit();
  // The instance is created only as the phase leaves kPhaseStarting, so before that there is none
  // to destroy. It refers to the room, so it goes here, while av_room_multi_ still holds the room.
  if (phase_ != kPhaseStarting) ViewListOperImpl::DestroyInstance();
}

// Entering.

void RoomStay::OnApplyEnterRoomCallback(int result, const ApplyReply* reply) {
  CLIENT_LOG("OnApplyEnterRoomCallback. result = %d, data_reply = %p.", result, static_cast<const void*>(reply));
  if (const int error = TakeApplicationReply(result, reply)) return OnEnterRoomComplete(error);
  InitRoom();
}

int RoomStay::TakeApplicationReply(int result, const ApplyReply* reply) {
  if (room_info_.room_type == AVRoom::ROOM_TYPE_PAIR) return AV_ERR_NOT_IMPLEMENTED;
  // Any result but these two counts as a timeout, whether or not a reply came with it.
  if (result != FlintKit::kAppCmdOk && result != FlintKit::kAppCmdFailed) {
    CLIENT_ERROR("ERROR. AV_ERR_TIMEOUT.");
    return AV_ERR_TIMEOUT;
  }
  if (!reply) {
    CLIENT_ERROR("ERROR. SERVER ERROR. AV_ERR_SERVER_FAILED. data_reply_multi == NULL.");
    return AV_ERR_SERVER_FAILED;
  }
  if (result == FlintKit::kAppCmdFailed) {
    const int code = CErrorCodeMap::ConvertAppMultiCsError(reply->dwResult);
    CLIENT_ERROR("ERROR. SERVER_ERROR. server ret_code = %d, sdk ret_code = %d.", reply->dwResult, code);
    // A failed command must not come out as success even if its server code converts to AV_OK, or
    // the caller would go on to InitRoom without any server.
    return code != AV_OK ? code : AV_ERR_SERVER_FAILED;
  }

  TakeServers(*reply, "int_server_info", info_for_enter_room_);
  if (!info_for_enter_room_.int_server_list.empty()) return AV_OK;
  CLIENT_ERROR("ERROR. SERVER ERROR. AV_ERR_SERVER_FAILED. info_for_enter_room_.int_server_list.size() == 0.");
  return AV_ERR_SERVER_FAILED;
}

void RoomStay::InitRoom() {
  const auto room = MakeRef<AVRoomMultiImpl>(context_);
  if (!room->Init(context_.GetSelfTinyId(), info_for_enter_room_)) {
    CLIENT_ERROR("ERROR. Init failed.");
    return OnEnterRoomComplete(AV_ERR_FAILED);
  }
  // Kept only after Init has succeeded, so a non-null av_room_multi_ is an initialized room, and
  // the destructor calls Uninit on no other.
  av_room_multi_ = room;

  CLIENT_LOG("InitDevice");
  // A nonzero result is the answer itself and is handled on the spot; after 0 the entry rests
  // until the callback brings the answer. AV_ERR_HAS_IN_THE_STATE, for one, goes straight to the
  // handler, counts as ready and leads on to the video devices.
  if (const int result = context_.audio_device_mgr().Init(init_audio_device_callback_)) {
    OnInitAudioDeviceCallback(result);
  }
}

void RoomStay::OnInitAudioDeviceCallback(int result) {
  if (!IsDeviceMgrReady(result)) {
    CLIENT_ERROR("ERROR. Enum audio device failed. ret_code = %d.", result);
    return OnEnterRoomComplete(result);
  }
  CLIENT_LOG("Enum audio device successfully.");
  if (const int video_result = context_.video_device_mgr().Init(init_video_device_callback_)) {
    OnInitVideoDeviceCallback(video_result);
  }
}

void RoomStay::OnInitVideoDeviceCallback(int result) {
  if (!IsDeviceMgrReady(result)) {
    CLIENT_ERROR("ERROR. Enum video device failed. enum_video_ret_code_ = %d.", result);
    return OnEnterRoomComplete(result);
  }
  CLIENT_LOG("Enum video device successfully.");
  RequestToEnterRoom();
}

void RoomStay::RequestToEnterRoom() {
  CLIENT_LOG("RequestToEnterRoom.");
  context_.PrepareEncParam();
  // The stay hands itself over as the room's delegate, so the room's events come to the overrides
  // below and not directly to the host.
  if (const int error = av_room_multi_->EnterRoom(*this, room_info_)) {
    CLIENT_ERROR("ERROR. RequestToEnterRoom failed. ret_code = %d.", error);
    OnEnterRoomComplete(error);
  }
}

void RoomStay::OnEnterRoomComplete(int result) { PostToMain(weak_, &RoomStay::OnEnterRoomCompleteInternal, result); }

void RoomStay::OnEnterRoomCompleteInternal(int result) {
  // UninitForRoom destroys the stay and room_delegate_ with it, so the reference is copied out
  // first. After that call only locals and the parameter may be used.
  AVRoom::Delegate& delegate = room_delegate_;
  if (result != AV_OK) {
    CLIENT_ERROR("******ERROR. Enter Room Failed.");
    context_.UninitForRoom();  // destroys this
    CLIENT_INFO("******ERROR. EnterRoom failed. ret_code = %d, room_state_ = %d.", result, kPhaseOff);
    return delegate.OnEnterRoomComplete(result);
  }

  // The host may end the stay from inside its callback; this reference keeps the room alive for
  // the Publish that follows.
  const CScopePtr<AVRoomMultiImpl> room = av_room_multi_;
  // The view list and the phase are in place before the host hears of its entry, because it may
  // ask for views from inside that very callback, and without an instance it would be refused.
  ViewListOperImpl::CreateInstance(*room);
  phase_ = kPhaseOn;
  room->media_path().Open();
  CLIENT_INFO("******EnterRoom OK. ret_code = %d, room_state_ = %d.", result, kPhaseOn);

  // A push can overtake this report. Its events were dropped, and no later list would repeat them.
  EndpointChanges missed = room->endpoints().Introduce();
  delegate.OnEnterRoomComplete(result);  // may destroy this
  room->Publish(std::move(missed));
}

// Leaving.

void RoomStay::Exit() {
  // From here on endpoint events are no longer passed to the host. The media path closes at once,
  // while the request to leave waits its turn in the queue.
  phase_ = kPhaseStopping;
  av_room_multi_->media_path().Close();
  PostToMain(weak_, &RoomStay::RequestToExitRoom, AV_OK);
}

void RoomStay::RequestToExitRoom(int reason) {
  CLIENT_LOG("RequestToExitRoom. reason = %d.", reason);
  // A room that is leaving by itself is about to report that, and why.
  if (av_room_multi_->IsLeaving()) return;
  // If leaving cannot even be started, no later report would end the stay, so the error is
  // reported as its end.
  if (const int error = av_room_multi_->ExitRoom(reason)) {
    CLIENT_ERROR("ExitRoom. ERROR. ret_code = %d, leave room failed, reset room state.", error);
    OnExitRoomComplete(error);
  }
}

void RoomStay::OnExitRoomComplete(int result) { PostToMain(weak_, &RoomStay::OnExitRoomCompleteInternal, result); }

void RoomStay::OnExitRoomCompleteInternal(int result) {
  // A room that ends before the host has heard of its entry was never entered.
  if (phase_ == kPhaseStarting) return OnEnterRoomCompleteInternal(result != AV_OK ? result : AV_ERR_FAILED);

  // The stay is torn down whatever the result, so a host that gets an error here is out of the
  // room all the same.
  AVRoom::Delegate& delegate = room_delegate_;
  context_.UninitForRoom();  // destroys this
  CLIENT_INFO("******%s. ret_code = %d, room_state_ = %d.", result == AV_OK ? "ExitRoom OK" : "ERROR. ExitRoom failed",
              result, kPhaseOff);
  delegate.OnExitRoomComplete(result);
}

// In the room.

void RoomStay::OnEndpointsUpdateInfo(AVRoom::EndpointEventId eventid, std::vector<std::string> identifier_list) {
  for (const std::string& identifier : identifier_list) {
    VELTRO_LOG_EACH_VALUE(endpoint_lines_, kLogTrace, "Client", "OnEndpointsUpdateInfo. eventid = %d, identifier = %s",
                          eventid, identifier.c_str());
  }
  // Events that come before the entry is reported are made up for by Introduce; those after Exit
  // are dropped for good.
  if (phase_ == kPhaseOn) room_delegate_.OnEndpointsUpdateInfo(eventid, std::move(identifier_list));
}

void RoomStay::OnPrivilegeDiffNotify(int privilege) {
  VELTRO_LOG_REPEATED(privileges_, static_cast<uint32_t>(privilege), kLogInfo, "Client",
                      "OnPrivilegeDiffNotify. privilege = %d.", privilege);
  // Unlike endpoint events, this reaches the host in any phase.
  room_delegate_.OnPrivilegeDiffNotify(privilege);
}

}  // namespace veltro::av
