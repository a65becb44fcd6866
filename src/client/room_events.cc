// What the room does about the engine's events.
#include <optional>

#include "applogic/network_proxy_wrapper.h"
#include "base/posted_call.h"
#include "client/common/client_log.h"
#include "client/common/client_text.h"
#include "client/context_impl.h"
#include "client/device/audio_device_mgr.h"
#include "client/device/video_device_mgr.h"
#include "client/identifiers.h"
#include "client/room_multi_impl.h"
#include "pivra/loader.h"

namespace veltro::av {
namespace {

// The id under which the host knows one of the engine's audio devices.
std::string HostsId(const std::string& device_id) {
  // The accompany device is known to both sides by the same id, so it is passed on as it is.
  return device_id == DEVICE_ACCOMPANY ? device_id : WithCountedNul(device_id);
}

}  // namespace

void AVRoomMultiImpl::RoomLogic_OnStateChanged(RoomState old_state, RoomState new_state) {
  // IsInRoom() reads this copy, so member events are accepted only from the change to kRoomEntered
  // until the next change.
  room_state_ = new_state;
  CLIENT_LOG("eStateOld = %d, eStateNew = %d, room_state_ = %d.", old_state, new_state, room_state_);
}

void AVRoomMultiImpl::RoomLogic_OnHelloBegin(uint32_t& counter, uint16_t& value1, uint16_t& value2) {
  // Made anew for each hello and released on return, so nothing is shared with the main thread.
  // Without a plugin both values are 0, and the counter is 0 either way.
  const CScopePtr<IAVDDevices> plugin = CreateAVDDevices();
  counter = 0;
  value1 = plugin ? plugin->GetFirstInfoValue() : 0;
  value2 = plugin ? plugin->GetSecondInfoValue() : 0;
}

void AVRoomMultiImpl::RoomLogic_OnPrivilegeDiffNotify(const tagPrivilegeDiffNotify& change) {
  // The kind fills the upper 32 bits of the key and the privilege the lower: kind 1 with privilege
  // 3 counts under 0x100000003. The kind is widened before the shift, which would otherwise push
  // it out of 32 bits.
  VELTRO_LOG_REPEATED(privilege_changes_, uint64_t{change.diffType} << 32 | change.privilege, kLogError, "Client",
                      "diffType = %u, privilege = %u.", change.diffType, change.privilege);
  // There is no check for the room here, only for a delegate, which is missing before EnterRoom
  // and after the exit has been reported.
  if (room_delegate_) room_delegate_->OnPrivilegeDiffNotify(static_cast<int>(change.privilege));
}

// The members.

void AVRoomMultiImpl::RoomLogic_OnUserJoin(const UserList& users) {
  REQUIRE_ROOM(IsInRoom(), );
  // The member events all take this way: the endpoint list works out what changed, and Publish
  // asks for missing identifiers and tells the host.
  Publish(endpoints_.OnUserJoin(users));
}

void AVRoomMultiImpl::RoomLogic_OnUserInfoUpdate(const UserList& users) {
  REQUIRE_ROOM(IsInRoom(), );
  Publish(endpoints_.OnUserInfoUpdate(users));
}

void AVRoomMultiImpl::RoomLogic_OnUserDelete(const UserList& users) {
  REQUIRE_ROOM(IsInRoom(), );
  Publish(endpoints_.OnUserDelete(users));
}

void AVRoomMultiImpl::RoomLogic_OnUserVideoStateChanged(const UserList& users) {
  REQUIRE_ROOM(IsInRoom(), );
  Publish(endpoints_.OnUserVideoStateChanged(users));
}

void AVRoomMultiImpl::AudioLogic_OnUserSwitch(const tagUserSwitch& change) {
  REQUIRE_ROOM(IsInRoom(), );
  Publish(endpoints_.UpdateSpeakingEndpointList(change.vecStarted, change.vecStopped));
}

void AVRoomMultiImpl::OnTinyId2OpenId(int ret_code, const INetworkCallBack::Identifiers& identifiers,
                                      const INetworkCallBack::TinyIds&) {
  // Answers with the same code and the same number of identifiers share one count; 0 means that no
  // line is due this time.
  if (const uint64_t times = look_up_lines_.Count(LogRepeats::KeyOf(ret_code, identifiers.size()))) {
    VELTRO_LOG(ret_code == AV_OK ? kLogTrace : kLogError, "Client", "ret_code = %d, id_list.size = %zu.%s", ret_code,
               identifiers.size(), LogRepeats::Times(times).c_str());
  }
  if (!IsInRoom()) {
    endpoints_.OnLookUpEnded(false);  // so that the next event asks again
    return CLIENT_ERROR("ERROR. AV_ERR_ROOM_NOT_EXIST.");
  }
  // The wrapper has tried for long enough: what it could not learn is not to be learnt.
  if (ret_code != AV_OK) CLIENT_ERROR("OnTinyId2OpenId failed.");
  // Reached after a failure too, so members whose identifiers could not be learnt do not wait for
  // ever. The changes it returns may themselves hold unknown ids, for which Publish starts another
  // look-up.
  Publish(endpoints_.OnLookUpEnded());
}

// The look-up goes out before the events, because a delegate's answer to an event may take the
// room down. The changes are taken by value, so the loop runs over its own copy whatever the host
// does to the endpoint list meanwhile.
void AVRoomMultiImpl::Publish(EndpointChanges changes) {
  if (!changes.unknown.empty()) {
    VELTRO_LOG_REPEATED(look_up_lines_, LogRepeats::KeyOfEach(changes.parked_as, changes.unknown), kLogTrace, "Client",
                        "tinyIdList.size = %zu, tinyid_type = %d", changes.unknown.size(), changes.parked_as);
    // The ids are moved away here, so the log line above, which reads them, has to come first.
    FlintKit::NetworkProxyWrapper::GetInstance()->TinyId2OpenId(std::move(changes.unknown), network_callback_);
  }
  for (EndpointChanges::Event& event : changes.events) {
    // The host may have destroyed the context during the last one.
    if (room_delegate_) room_delegate_->OnEndpointsUpdateInfo(event.id, std::move(event.identifiers));
  }
}

// The qualified name picks the free function; without it the method would call itself.
std::string AVRoomMultiImpl::TinyIdToIdentifier(uint64_t tiny_id) { return av::TinyIdToIdentifier(tiny_id); }

// The ways in which a room ends unasked.

void AVRoomMultiImpl::RoomLogic_OnServerRefused(uint16_t, int32_t) {
  CLIENT_ERROR("ERROR. AV_ERR_SERVER_NO_PERMISSION.");
  // The code becomes the exit reason, which OnRoomQuitCallback reports in place of the result of
  // the close.
  EndUnasked(AV_ERR_SERVER_NO_PERMISSION);
}

void AVRoomMultiImpl::RoomLogic_OnServerKickOut(uint8_t) {
  CLIENT_ERROR("ERROR. AV_ERR_SERVER_NO_PERMISSION.");
  EndUnasked(AV_ERR_SERVER_NO_PERMISSION);
}

void AVRoomMultiImpl::RoomLogic_OnConnectBreakup() {
  CLIENT_ERROR("ERROR. AV_ERR_TIMEOUT.");
  EndUnasked(AV_ERR_TIMEOUT);
}

// Unlike ExitRoom it does not ask the engine, for which a room without a connection is over already.
void AVRoomMultiImpl::EndUnasked(int reason) {
  CLIENT_LOG("ExitRoom. reason = %d.", reason);
  // An entry still under way is not ended here: it is reported by its own completion, through
  // OnRoomRequestCallback.
  REQUIRE_ROOM(IsInRoom(), );
  Leave(reason);
}

// A redirect: the server orders it, the application service names the new servers, and the session moves there.

void AVRoomMultiImpl::RoomLogic_OnIpRedirect(uint32_t) {
  if (!IsInited()) return CLIENT_ERROR("AV_ERR_ROOM_NOT_INITED.");
  // The answer comes back through OnApplyRedirectCallback. Without a processor nothing is asked,
  // and the room stays where it is.
  if (auto* processor = FlintKit::AppProcessor::GetInstance()) processor->ApplyRedirect(apply_redirect_callback_, true);
}

// The reply lives for the call only, so a copy goes along.
void AVRoomMultiImpl::OnApplyRedirectCallback(int result, const ApplyReply* reply) {
  std::optional<ApplyReply> copy;
  if (reply) copy = *reply;
  // A missing reply stays a null pointer on the other side. One that came is handed on as a
  // pointer into the task's own copy, so TakeRedirectAnswer must not keep it.
  RunOnMain(weak_, [this, result, copy = std::move(copy)] { TakeRedirectAnswer(result, copy ? &*copy : nullptr); });
}

void AVRoomMultiImpl::TakeRedirectAnswer(int result, const ApplyReply* reply) {
  // Asked again, because Uninit may have run while the answer was on its way.
  if (!IsInited()) return CLIENT_ERROR("AV_ERR_ROOM_NOT_INITED.");
  // A refused application leaves the session and the stored servers as they were.
  if (result != FlintKit::kAppCmdOk) return;
  if (!reply) return CLIENT_ERROR("ERROR. data_replay_multi == NULL.");

  // The answer replaces what Init stored, so the session is moved with the newest servers and
  // reply data. All answers count under the one key 0, whatever they hold.
  TakeServers(*reply, "int_server_info_", info_for_enter_room_, redirect_answers_.Count(0) != 0);
  if (info_for_enter_room_.int_server_list.empty()) {
    return CLIENT_ERROR("ERROR. info_for_enter_room_.int_server_list.size() == 0.");
  }
  AVRoomIPRedirectInternal();
}

void AVRoomMultiImpl::AVRoomIPRedirectInternal() {
  if (!session_) return;
  // The narrowing loses nothing once the room is entered, since OnRoomRequestCallback has stored
  // the server's 32-bit id by then.
  session_->RoomRedirect(static_cast<uint32_t>(room_info_.room_id), info_for_enter_room_.int_server_list,
                         AsBytes(info_for_enter_room_.reply_data));
}

void AVRoomMultiImpl::RoomLogic_OnIpRedirectStatus(RedirectStatus, uint32_t) {
  if (!IsInited()) return CLIENT_ERROR("AV_ERR_ROOM_NOT_INITED.");
  // Takes the room logic that the session has now. If it gives none the old one is kept, so that
  // room_logic_ is not null while the room is inited; Uninit and ExitRoom use it without asking.
  if (CScopePtr<IZorRoomLogic> current = session_->GetRoomLogic()) room_logic_ = std::move(current);
}

// The devices.

void AVRoomMultiImpl::AudioLogic_OnDeviceStart(const std::string& device_id, int32_t result) {
  context_.audio_device_mgr().OnDeviceOperation(AVDeviceMgr::DEVICE_OPERATION_START, HostsId(device_id), result);
}

void AVRoomMultiImpl::AudioLogic_OnDeviceStop(const std::string& device_id, int32_t result) {
  context_.audio_device_mgr().OnDeviceOperation(AVDeviceMgr::DEVICE_OPERATION_STOP, HostsId(device_id), result);
}

void AVRoomMultiImpl::VideoLogic_OnDeviceStart(const std::string& device_id, int32_t result) {
  // Video ids go on as the engine gives them; only the audio ids pass through HostsId.
  context_.video_device_mgr().OnDeviceOperation(AVDeviceMgr::DEVICE_OPERATION_START, device_id, result);
}

void AVRoomMultiImpl::VideoLogic_OnDeviceStop(const std::string& device_id, int32_t result) {
  context_.video_device_mgr().OnDeviceOperation(AVDeviceMgr::DEVICE_OPERATION_STOP, device_id, result);
}

}  // namespace veltro::av
