// The room's life, and what the host may ask of it.
#include "client/room_multi_impl.h"

#include "base/posted_call.h"
#include "client/common/client_log.h"
#include "client/context_impl.h"
#include "client/device/audio_device_mgr.h"
#include "client/device/video_device_mgr.h"
#include "client/identifiers.h"
#include "client/refusals.h"
#include "keel/file.h"
#include "os/paths.h"
#include "zorsdk/audiologic/audio_logic_api.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/session/quality_tips.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro::av {
namespace {

// What this client is to the room servers.
constexpr uint32_t kEnvType = 5;
constexpr uint32_t kEnvVersion = 1;
constexpr uint32_t kVideoMode = 1;

// A member is silent after so many checks without sound; the member list is dropped after so many failed fetches.
constexpr uint32_t kSpeakingCheckMs = 500;
// With checks 500 ms apart, a member counts as silent after about 1500 ms without sound.
constexpr uint32_t kSilentChecks = 3;
constexpr uint32_t kMemberFetchMs = 20000;
constexpr uint32_t kFailedFetches = 3;

// Each state in which an entry makes no sense has its own refusal; any other, such as kRoomNone,
// gives AV_OK, which the caller's `if` takes as no refusal.
int EnterRefusal(RoomState state) {
  if (state == kRoomRequesting) return AV_ERR_REPEATED_OPERATION;
  if (state == kRoomEntered) return AV_ERR_HAS_IN_THE_STATE;
  return state == kRoomQuitting ? AV_ERR_EXCLUSIVE_OPERATION : AV_OK;
}

// The mirror of EnterRefusal: what is a repeated operation there is an exclusive one here, and the
// other way round.
int ExitRefusal(RoomState state) {
  if (state == kRoomNone) return AV_ERR_ROOM_NOT_EXIST;
  if (state == kRoomRequesting) return AV_ERR_EXCLUSIVE_OPERATION;
  return state == kRoomQuitting ? AV_ERR_REPEATED_OPERATION : AV_OK;
}

}  // namespace

AVRoomMultiImpl::AVRoomMultiImpl(AVContextImpl& context) : context_(context) {
  network_callback_->SetOnTinyId2OpenId(&AVRoomMultiImpl::OnTinyId2OpenId);
  CLIENT_LOG("AVRoomMultiImpl::AVRoomMultiImpl");
}

AVRoomMultiImpl::~AVRoomMultiImpl() { CLIENT_LOG("AVRoomMultiImpl::~AVRoomMultiImpl"); }

bool AVRoomMultiImpl::Init(uint64_t self_tiny_id, const tagInfoForEnterRoom& info) {
  CLIENT_LOG("Init. self_tiny_id = %" PRIu64 ".", self_tiny_id);
  // A second Init succeeds without taking the new arguments: the session goes on with those of the
  // first.
  if (IsInited()) {
    CLIENT_ERROR("IS_ROOM_MULTI_INITED.");
    return true;
  }
  self_tiny_id_ = self_tiny_id;
  info_for_enter_room_ = info;
  // Before the session, whose making may give the work thread its first calls.
  drop_watch_ = CZorThreadMgr::GetInstance()->WatchDroppedCalls(
      [weak = weak_.ref()] { PostToMain(weak, &AVRoomMultiImpl::OnWorkCallDropped); });

  const std::string folder = kl::PathIn(os::ExecutableDirectory().string(), "");
  CLIENT_LOG("exePath = %s.", folder.c_str());
  ZORAPI_SetSDKEnv(self_tiny_id, kEnvType, kEnvVersion, bi_utf82utf16(folder));

  session_ = ZORAPI_GetSDKInstance()->CreateSession(kVideoMode, 0, info.int_server_list, AsBytes(info.reply_data),
                                                    session_sink_, info.audio_category);
  if (!session_) {
    CLIENT_ERROR("ERROR. CreateSession failed.");
    return false;
  }
  // Evaluation stops at the first logic that is missing, so the later ones may still be null when
  // ReleaseEngine runs.
  if (!(room_logic_ = session_->GetRoomLogic()) || !(video_logic_ = session_->GetVideoLogic()) ||
      !(audio_logic_ = session_->GetAudioLogic())) {
    CLIENT_ERROR("ERROR. CreateAudio/Video/RoomLogic failed.");
    // This empties session_, so IsInited() is false again and a later Uninit returns at once.
    ReleaseEngine();
    return false;
  }
  media_path_ = MakeRef<MediaPath>(video_logic_, endpoints_.listed());
  return true;
}

void AVRoomMultiImpl::Uninit() {
  CLIENT_LOG("Uninit Start.");
  if (!IsInited()) return CLIENT_ERROR("AV_ERR_ROOM_NOT_INITED.");
  // The order matters. Without the delegate nothing more is reported, and with weak_ detached the
  // calls already posted no longer reach the room. The media path closes while the engine still
  // stands, which waits for a picture being handed over.
  room_delegate_ = nullptr;
  weak_.Detach();
  drop_watch_ = nullptr;
  media_path_->Close();
  endpoints_.Clear();

  // The counts show who else still holds the engine's objects. They are read before ReleaseEngine,
  // which empties these pointers.
  CLIENT_LOG("room_logic_ ref count = %d.", room_logic_->RefCount());
  CLIENT_LOG("audio_logic_ ref count = %d.", audio_logic_->RefCount());
  CLIENT_LOG("video_logic_ ref count = %d.", video_logic_->RefCount());
  CLIENT_LOG("session_ ref count = %d.", session_->RefCount());
  ReleaseEngine();
  CLIENT_LOG("Uninit End.");
}

void AVRoomMultiImpl::ReleaseEngine() {
  // Detached first, so that closing and destroying the session send no events into a room that is
  // being taken down.
  session_sink_.Detach();
  room_logic_ = nullptr;
  audio_logic_ = nullptr;
  video_logic_ = nullptr;
  // Moved to a local, so IsInited() is false already while the session closes. Callers make sure
  // that there is a session.
  const CScopePtr<IZorSession> session = std::move(session_);
  // Leave has closed the session already if it ran. Otherwise this is the goodbye, without a
  // callback because nobody waits for the answer.
  if (!is_leaving_) session->Close(0, nullptr);
  session->Destroy();
}

bool AVRoomMultiImpl::IsEnteredForHost() const { return IsInited() && context_.IsRoomEntered(); }

// Entering.

int AVRoomMultiImpl::EnterRoom(AVRoom::Delegate& room_delegate, const AVRoom::Info& param) {
  CLIENT_LOG("EnterRoom. room_delegate = %p.", static_cast<void*>(&room_delegate));
  CLIENT_LOG("EnterRoom. room_id = %" PRIu64 ".", param.room_id);
  // The engine is asked directly, since the stored state only follows its events. This needs a
  // successful Init, as room_logic_ is not checked.
  room_state_ = room_logic_->GetRoomState();
  if (const int refusal = EnterRefusal(room_state_)) {
    CLIENT_ERROR("ERROR. EnterRoom failed. %s.", RefusalName(refusal));
    return refusal;
  }

  tagZorAbilityOption option;
  option.dwFlags = EAOF_EXTRA;
  if (!session_->Request(option, room_request_callback_)) {
    CLIENT_ERROR("ERROR. request to enter room failed.");
    return AV_ERR_FAILED;
  }
  // Stored only once the request is on its way, so a call that returns an error is followed by no
  // report. A completion that finds no delegate is dropped.
  room_delegate_ = &room_delegate;
  room_info_ = RoomInfoInternal(param);
  room_info_.audio_category = param.audio_category;
  return AV_OK;
}

void AVRoomMultiImpl::OnRoomRequestCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply,
                                            uint32_t room_id, bool, uint32_t) {
  // The delegate is gone after Uninit, or once OnWorkCallDropped has given the entry up; a
  // completion that still arrives is then ignored.
  REQUIRE_ROOM(room_delegate_, );
  if (!LogCompletion("OnRequestCallback", result, reply, room_id)) {
    // One of the server's refusals counts as success for other commands.
    const int code = CompletionCode(result, reply);
    return room_delegate_->OnEnterRoomComplete(code != AV_OK ? code : AV_ERR_SERVER_FAILED);
  }

  // The server's id replaces the one that the host asked for, and is what GetRoomId and a redirect
  // use from now on.
  room_info_.room_id = room_id;
  // From here a dropped engine call is treated as a lost connection, no longer as a failed entry.
  is_entered_ = true;
  // This only queues the report. It must be ahead of the first member list, which the host would otherwise miss.
  room_delegate_->OnEnterRoomComplete(AV_OK);
  audio_logic_->SetSpeakingCheckInterval(kSpeakingCheckMs, kSilentChecks);
  room_logic_->SetUserInfoFetch(kMemberFetchMs, kFailedFetches);
  av_state_.OnEntered();
}

// Returns whether the server agreed.
bool AVRoomMultiImpl::LogCompletion(const char* name, EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply,
                                    uint32_t room_id) const {
  // Both have to agree: a command that came through with a server result of 7 is a failure, and is
  // logged as one.
  const bool agreed = result == EZORCALLBACK_SUCCESS && ServerResult(reply) == 0;
  if (agreed) {
    CLIENT_LOG("%s: OK! relation_id = %u, eResult = %d, room_id = %u", name, relation_id(), result, room_id);
  } else {
    LogCommandFailure(name, relation_id(), result, reply);
  }
  return agreed;
}

// Leaving.

int AVRoomMultiImpl::ExitRoom(int reason) {
  CLIENT_LOG("ExitRoom. reason = %d.", reason);
  REQUIRE_ROOM(IsInRoom(), AV_ERR_ROOM_NOT_EXIST);
  // The engine may be ahead of the stored state: if it is quitting already, the host gets
  // AV_ERR_REPEATED_OPERATION although the check above passed.
  room_state_ = room_logic_->GetRoomState();
  if (const int refusal = ExitRefusal(room_state_)) {
    CLIENT_ERROR("ERROR. ExitRoom failed. %s.", RefusalName(refusal));
    return refusal;
  }
  Leave(reason);
  return AV_OK;
}

// The session completes a close in every state, also without a connection.
void AVRoomMultiImpl::Leave(int reason) {
  // Flag and reason are set before the close, because its completion reads the reason and
  // ReleaseEngine uses the flag to avoid a second close. Pictures are stopped first, so none is
  // handed to the video logic while the session closes.
  is_leaving_ = true;
  exit_reason_ = reason;
  media_path_->Close();
  video_logic_->ClearVideoRender();
  session_->Close(0, room_quit_callback_);
}

void AVRoomMultiImpl::OnRoomQuitCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint32_t room_id) {
  REQUIRE_ROOM(room_delegate_, );
  LogCompletion("OnRoomQuitCallback", result, reply, room_id);
  // A reason given on leaving wins: after a lost connection the host hears AV_ERR_TIMEOUT even if
  // the close succeeded. With reason 0 the close's own result counts, and a failure without a
  // server result becomes AV_ERR_SERVER_FAILED.
  const int code = exit_reason_ != 0 ? exit_reason_ : CompletionCode(result, reply, AV_ERR_SERVER_FAILED);
  // The delegate is cleared before it is called, because the host may call Uninit from inside the
  // report, and so that the exit is reported once only.
  std::exchange(room_delegate_, nullptr)->OnExitRoomComplete(code);
}

// The engine's work thread dropped a call, for want of memory. Which completion it was on the way to is not known, and
// that one would never come, so whatever waits ends now: the leave, a room in a call as one whose connection is lost,
// the entry, or the devices' listing before it. What has been reported already is not reported again.
void AVRoomMultiImpl::OnWorkCallDropped() {
  if (!IsInited()) return;
  if (is_leaving_) {
    // Without a delegate the exit has been reported, and nothing is waiting.
    if (!room_delegate_) return;
    CLIENT_ERROR("ERROR. The leave is given up: the engine dropped a call.");
    std::exchange(room_delegate_, nullptr)->OnExitRoomComplete(exit_reason_ != 0 ? exit_reason_ : AV_ERR_FAILED);
  } else if (is_entered_) {
    CLIENT_ERROR("ERROR. AV_ERR_TIMEOUT. The engine dropped a call.");
    // The report comes with the completion of this close. Should that be dropped as well, the next
    // call of this method finds is_leaving_ set and reports AV_ERR_TIMEOUT itself.
    Leave(AV_ERR_TIMEOUT);
  } else if (room_delegate_) {
    CLIENT_ERROR("ERROR. The entry is given up: the engine dropped a call.");
    // With the delegate cleared, a completion that arrives after all is ignored by
    // OnRoomRequestCallback, so the host hears one outcome.
    std::exchange(room_delegate_, nullptr)->OnEnterRoomComplete(AV_ERR_FAILED);
  } else if (!context_.audio_device_mgr().FailInit(AV_ERR_FAILED)) {  // the video devices are listed after these
    context_.video_device_mgr().FailInit(AV_ERR_FAILED);
  }
}

// The host's queries.

const AVRoom::Info* AVRoomMultiImpl::GetRoomInfo() {
  // Outside a room this only logs. The caller still gets a pointer, never null, to the room's own
  // record with whatever it last held; it must not outlive the room.
  if (!IsInRoom()) CLIENT_ERROR("ERROR. AV_ERR_ROOM_NOT_EXIST.");
  CLIENT_INFO("GetRoomInfo. room_type = %d, relation_id = %d, room_id = %" PRIu64
              ", audio_category = %d, av_control_role = %s.",
              room_info_.room_type, room_info_.relation_id, room_info_.room_id, room_info_.audio_category,
              room_info_.av_control_role.c_str());
  return &room_info_;
}

uint64_t AVRoomMultiImpl::GetRoomId() {
  REQUIRE_ROOM(IsInRoom(), 0);
  CLIENT_INFO("GetRoomId. room_id = %" PRIu64 ".", room_info_.room_id);
  return room_info_.room_id;
}

int AVRoomMultiImpl::GetRoomType() {
  if (!IsInRoom()) CLIENT_ERROR("ERROR. AV_ERR_ROOM_NOT_EXIST.");
  CLIENT_INFO("GetRoomType. room_type = %d.", room_info_.room_type);
  return static_cast<int>(room_info_.room_type);
}

std::string AVRoomMultiImpl::GetQualityTips() {
  // Needs no entered room, only an inited one; after Uninit the text is empty.
  return room_logic_ ? CommonBlock(room_logic_->GetNetStatistics(), "\r", "\r\n") : std::string();
}

int AVRoomMultiImpl::GetEndpointCount() {
  REQUIRE_ROOM(IsInRoom(), 0);
  return static_cast<int>(endpoints_.all().size());
}

int AVRoomMultiImpl::GetEndpointList(AVEndpoint*** endpoints) {
  CLIENT_INFO("GetEndpointList. endpoints = %p.", static_cast<void*>(endpoints));
  // Cleared before any check, so the caller finds null, not a stale pointer, after each early
  // return and for a room without members.
  if (endpoints) *endpoints = nullptr;
  REQUIRE_ROOM(IsInRoom(), 0);
  if (!endpoints) {
    CLIENT_INFO("ERROR. GetEndpointList failed. endpoints == NULL.");
    return 0;
  }

  int count = 0;
  // The array is new for each call, but its entries are the list's own endpoints, not copies.
  // Three members give an array of three and a count of 3.
  if (!endpoints_.all().empty()) *endpoints = new AVEndpoint*[endpoints_.all().size()];
  for (const auto& [tiny_id, endpoint] : endpoints_.all()) (*endpoints)[count++] = endpoint;
  CLIENT_INFO("GetEndpointList. count = %d.", count);
  return count;
}

AVEndpoint* AVRoomMultiImpl::GetEndpointById(const std::string& identifier) {
  REQUIRE_ROOM(IsInRoom(), nullptr);
  // An identifier that has not been learnt becomes 0 and is looked up like any other id.
  AVEndpoint* endpoint = endpoints_.FindEndpoint(IdentifierToTinyId(identifier));
  if (!endpoint) CLIENT_INFO("ERROR. GetEndpointById failed.");
  return endpoint;
}

}  // namespace veltro::av
