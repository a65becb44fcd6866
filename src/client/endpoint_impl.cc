/*
 * Carries one member's view requests, muting and sound state between the host and the room. Both
 * view calls take one path: check thread and room, refuse what cannot be done now, hand the views
 * to the room, and mark the operation as pending. The answer goes to the host's callback and then
 * ends the pending state. The room is held weakly and looked up by each call that needs it, so a
 * call made after it has gone is turned down.
 */
#include "client/endpoint_impl.h"

#include "base/bind.h"
#include "client/common/client_log.h"
#include "client/refusals.h"
#include "client/room_multi_impl.h"
#include "zorsdk/audiologic/audio_logic_api.h"

namespace veltro::av {
namespace {

// Keys of the endpoint's lines beside its tiny id.
constexpr char kMade[] = "made";
constexpr char kGone[] = "gone";

const char* NameOf(ViewOperation operation) {
  return operation == ViewOperation::kRequest ? "RequestView" : "CancelView";
}

// Anything but a request gets the cancel's style, kNone too, so OnViewAnswer must ask for it
// before resetting the state.
ViewLogStyle StyleOf(ViewOperation operation) {
  if (operation == ViewOperation::kRequest) return {.name = "OnRequestViewCallback", .after_fail = ""};
  return {.name = "OnCancelViewCallback"};
}

}  // namespace

AVEndpointImpl::AVEndpointImpl(WeakRef<AVRoomMultiImpl> room, uint64_t tiny_id, const Info& info,
                               std::shared_ptr<LogRepeats> lines)
    : room_(std::move(room)), tiny_id_(tiny_id), lines_(std::move(lines)), info_(info) {
  // `lines` has been moved from by now, so the body must use lines_. One count decides for both
  // lines, which are told or left out together.
  if (const uint64_t times = lines_->Count(LogRepeats::KeyOf(kMade, tiny_id_))) {
    const auto repeats = LogRepeats::Times(times);
    CLIENT_LOG("AVEndpointImpl::AVEndpointImpl. this = %p%s", static_cast<void*>(this), repeats.c_str());
    CLIENT_LOG("identifier = %s, tiny id = %" PRIu64 ".%s", info_.identifier.c_str(), tiny_id_, repeats.c_str());
  }
}

AVEndpointImpl::~AVEndpointImpl() {
  if (const uint64_t times = lines_->Count(LogRepeats::KeyOf(kGone, tiny_id_))) {
    CLIENT_LOG("AVEndpointImpl::~AVEndpointImpl. this = %p%s", static_cast<void*>(this),
               LogRepeats::Times(times).c_str());
  }
}

bool AVEndpointImpl::SetHasVideo(bool has_video) { return std::exchange(info_.has_video, has_video) != has_video; }

// Compares with the last event, not with info_.has_audio, which HasAudio may have changed
// meanwhile. If the host polls HasAudio and gets true just before the start event,
// reported_speaking_ is still false and the start still counts as news.
bool AVEndpointImpl::SetHasAudio(bool has_audio) {
  info_.has_audio = has_audio;
  return std::exchange(reported_speaking_, has_audio) != has_audio;
}

// Video.

int AVEndpointImpl::RequestView(const View& view, CompleteCallback complete_callback, void* custom_data) {
  CLIENT_INFO("******RequestView. identifier = %s, tiny id = %" PRIu64
              ", size type = %d, src type = %d, complete_callback = %p. ",
              GetId().c_str(), tiny_id_, view.size_type, view.video_src_type,
              reinterpret_cast<void*>(complete_callback));
  return RequestViewInternal(ViewOperation::kRequest, view, complete_callback, custom_data);
}

int AVEndpointImpl::CancelView(int video_src_type, CompleteCallback complete_callback, void* custom_data) {
  CLIENT_INFO("******CancelView. video_src_type = %d, identifier = %s, tiny id = %" PRIu64 ", complete_callback = %p.",
              video_src_type, GetId().c_str(), tiny_id_, reinterpret_cast<void*>(complete_callback));
  return RequestViewInternal(ViewOperation::kCancel, {}, complete_callback, custom_data);
}

int AVEndpointImpl::RequestViewInternal(ViewOperation operation, const View& view, CompleteCallback complete_callback,
                                        void* custom_data) {
  REQUIRE_MAIN_THREAD(AV_ERR_NOT_IN_MAIN_THREAD);
  const auto room = room_->GetHost();
  REQUIRE_ROOM(room && room->IsEnteredForHost(), AV_ERR_ROOM_NOT_EXIST);
  if (const int refusal = CheckViewOperation(*room, operation, complete_callback)) return refusal;

  std::vector<tagZorView> views;
  if (operation == ViewOperation::kRequest) views.push_back(MakeView(tiny_id_, view));
  if (!room->views().Request(views, StyleOf(operation),
                             base::Bind(this, &AVEndpointImpl::OnViewAnswer, complete_callback, custom_data))) {
    CLIENT_ERROR("ERROR. RequestView failed.");
    CLIENT_INFO("******ERROR. %s failed. ret_code = %d.", NameOf(operation), AV_ERR_FAILED);
    return AV_ERR_FAILED;
  }
  // Set only once the room has taken the views, so a failed hand-over leaves the state as it was.
  // The answer must come after Request has returned, because OnViewAnswer reads this state and
  // then resets it.
  view_oper_state_ = operation;
  CLIENT_INFO("******%sing...", NameOf(operation));
  return AV_OK;
}

// The order decides which error the host sees when several apply. Only a request needs the member
// to have video, so a view can still be cancelled after the member has stopped sending.
int AVEndpointImpl::CheckViewOperation(const AVRoomMultiImpl& room, ViewOperation operation,
                                       CompleteCallback complete_callback) {
  if (!complete_callback) {
    CLIENT_INFO("******ERROR. AV_ERR_INVALID_ARGUMENT. complete_callback == NULL.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  if (const int refusal = ViewRefusal(view_oper_state_, operation)) {
    CLIENT_INFO("******ERROR. %s.", RefusalName(refusal));
    return refusal;
  }
  if (tiny_id_ == room.self_tiny_id()) {
    CLIENT_INFO("******ERROR. AV_ERR_INVALID_ARGUMENT. SelfId == id.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  if (operation == ViewOperation::kRequest && !HasVideo()) {
    CLIENT_INFO("******ERROR. AV_ERR_ENDPOINT_HAS_NOT_VIDEO. peer is not in video mode.");
    return AV_ERR_ENDPOINT_HAS_NOT_VIDEO;
  }
  return AV_OK;
}

void AVEndpointImpl::OnViewAnswer(CompleteCallback complete_callback, void* custom_data, int code) {
  CLIENT_LOG("%s. identifier = %s, tiny id = %" PRIu64 ", ret_code = %d.", StyleOf(view_oper_state_).name,
             GetId().c_str(), tiny_id_, code);
  if (code == AV_OK) {
    CLIENT_INFO("******%s OK.", NameOf(view_oper_state_));
  } else {
    CLIENT_INFO("******ERROR. %s failed. ret_code = %d.", NameOf(view_oper_state_), code);
  }
  // The state is reset after the callback, so a view call that the host makes from inside it is
  // still checked against this operation.
  complete_callback(GetId(), code, custom_data);
  view_oper_state_ = ViewOperation::kNone;
}

// Sound.

bool AVEndpointImpl::MuteAudio(bool is_mute) {
  CLIENT_INFO("MuteAudio. is_mute = %d", is_mute);
  REQUIRE_MAIN_THREAD(false);
  const auto room = room_->GetHost();
  REQUIRE_ROOM(room && room->IsEnteredForHost(), false);

  room->GetSession()->SetIgnoreUserAudio(is_mute, tiny_id_);
  info_.is_audio_mute = is_mute;
  CLIENT_INFO("MuteAudio OK.");
  return true;
}

bool AVEndpointImpl::HasAudio() {
  const auto room = room_->GetHost();
  if (!room) {
    CLIENT_ERROR("ERROR. AV_ERR_ROOM_NOT_EXIST. logic == NULL.");
    return false;
  }
  // An assignment, not a comparison: the engine's answer is also stored for GetInfo.
  // reported_speaking_ is left alone, since no event has told the host.
  return info_.has_audio = room->GetAudioLogic()->IsSpeaking(tiny_id_);
}

}  // namespace veltro::av
