// The context's calls that concern a room. RoomStay carries them out.
#include "applogic/multi/cs_0x01_0x02.h"
#include "client/common/client_log.h"
#include "client/context_impl.h"
#include "client/encoder_params.h"
#include "client/room_multi_impl.h"
#include "client/room_stay.h"
#include "zorsdk/audiologic/audio_logic_api.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro::av {
namespace {

// EnterMultiRoomParam is read for no mode of its own, so TakeRoomInfo writes this one over
// whatever a pair entry left in room_info_.
constexpr uint32_t kMultiRoomMode = 1;

// EnterRoom checks only against the public limit. While the two are equal, that check covers the
// codec's limit too; changing just one of them stops the build.
static_assert(EnterMultiRoomParam::MAX_AUTH_BUFFER_SIZE == FlintKit::AppMultiCmdCodec::Cs0x01_0x02::kMaxAuthBufferSize);

// Of the buffer that the application for the room would carry; 0 for a room without one.
size_t AuthBufferLength(const EnterRoomParam& param) {
  // The type is tested before the downcast, which is valid only for a multi room's parameters. An
  // unknown type also gives 0 here, and is refused later by TakeRoomInfo.
  if (param.room_type != AVRoom::ROOM_TYPE_MULTI) return 0;
  return static_cast<const EnterMultiRoomParam&>(param).auth_buffer.size();
}

// The authorisation buffer is a secret: only its length is shown.
void LogRoomInfo(const AVRoom::Delegate* delegate, const AVRoom::Info& info) {
  CLIENT_IDENTITY(
      "******EnterRoom. room_delegate = %p, room type = %d, room id = %" PRIu64
      ", relation type = %d, \t\t\t  relation id = %u, peer_identifier = %s, mode = %d, auth_bits = %" PRIx64
      ", \t\t\t  auth_buffer = %s, auth_buffer_len = %zu, audio_category = %d, av_control_role = %s.",
      static_cast<const void*>(delegate), info.room_type, info.room_id, info.relation_type, info.relation_id,
      info.peer_identifier.c_str(), info.mode, info.auth_bits, "(hidden)", info.auth_buffer.size(), info.audio_category,
      info.av_control_role.c_str());
}

}  // namespace

// AV_OK means only that the application was made; its outcome comes through
// OnApplyEnterRoomCallback. Each refusal returns before stay_ is replaced, and leaves room_info_
// as it was.
int AVContextImpl::EnterRoom(AVRoom::Delegate* room_delegate, const EnterRoomParam* param) {
  CLIENT_INFO("******EnterRoom. room_delegate = %p, param = %p.", static_cast<void*>(room_delegate),
              static_cast<const void*>(param));
  REQUIRE_MAIN_THREAD(AV_ERR_NOT_IN_MAIN_THREAD);
  if (!room_delegate || !param) {
    CLIENT_INFO("******ERROR. EnterRoom failed. room_delegate == NULL || param == NULL.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  if (context_state_ != kPhaseOn) {
    CLIENT_INFO("******ERROR. EnterRoom failed. AV_ERR_CONTEXT_NOT_EXIST. context_state_ = %d.", context_state_);
    return AV_ERR_CONTEXT_NOT_EXIST;
  }
  // Without a stay the state is kPhaseOff. Any phase refused here keeps its stay, since the
  // assignment to stay_ below would destroy it.
  if (const int refusal = StartRefusal(GetRoomState())) {
    CLIENT_INFO("******ERROR. EnterRoom failed. %s.", RefusalName(refusal));
    return refusal;
  }
  // Must precede TakeRoomInfo, which would store an overlong buffer in room_info_, where later
  // entries could inherit it. A length equal to the limit passes.
  if (const size_t length = AuthBufferLength(*param); length > EnterMultiRoomParam::MAX_AUTH_BUFFER_SIZE) {
    CLIENT_ERROR("******ERROR. EnterRoom failed. auth_buffer_len = %zu, more than %zu.", length,
                 EnterMultiRoomParam::MAX_AUTH_BUFFER_SIZE);
    return AV_ERR_INVALID_ARGUMENT;
  }
  if (!TakeRoomInfo(*param)) {
    CLIENT_INFO("******ERROR. EnterRoom failed. param->room_type = %d.", param->room_type);
    return AV_ERR_INVALID_ARGUMENT;
  }

  LogRoomInfo(room_delegate, room_info_);
  // The stay is made before the application is sent, because OnApplyEnterRoomCallback drops a
  // reply that finds no stay.
  stay_ = std::make_unique<RoomStay>(*this, *room_delegate, room_info_);
  FlintKit::AppProcessor::GetInstance()->ApplyEnterRoom(room_info_, apply_option_);
  CLIENT_INFO("******EnterRooming...");
  return AV_OK;
}

// False, and nothing changes, for an unknown type of room.
bool AVContextImpl::TakeRoomInfo(const EnterRoomParam& param) {
  // Writes only what a pair room has. The other fields keep their last values: after a multi entry
  // with relation_id 7, relation_id is still 7 here.
  if (param.room_type == AVRoom::ROOM_TYPE_PAIR) {
    const auto& pair = static_cast<const EnterPairRoomParam&>(param);
    room_info_.room_id = pair.room_id;
    room_info_.peer_identifier = pair.peer_identifier;
    room_info_.mode = pair.mode;
  } else if (param.room_type == AVRoom::ROOM_TYPE_MULTI) {
    const auto& multi = static_cast<const EnterMultiRoomParam&>(param);
    // A multi entry names its room by relation_id, so the room id and peer of an earlier pair
    // entry are wiped.
    room_info_.room_id = 0;
    room_info_.relation_type = AVRoom::RELATION_TYPE_DEFAULT;
    room_info_.relation_id = multi.relation_id;
    room_info_.peer_identifier.clear();
    room_info_.mode = kMultiRoomMode;
    room_info_.auth_bits = multi.auth_bits;
    room_info_.audio_category = multi.audio_category;
    // Empty means "as last time" for this field and the next. If one entry brings 20 bytes and the
    // following one none, the same 20 bytes are applied with again; an entry cannot clear them.
    if (!multi.auth_buffer.empty()) room_info_.auth_buffer = multi.auth_buffer;
    if (!multi.av_control_role.empty()) room_info_.av_control_role = multi.av_control_role;
  } else {
    return false;
  }
  room_info_.room_type = param.room_type;
  return true;
}

// A reply may come after UninitForRoom has ended the stay, and is then ignored. The result is
// passed on unexamined, failures included.
void AVContextImpl::OnApplyEnterRoomCallback(int result, const ApplyReply* reply) {
  if (stay_) stay_->OnApplyEnterRoomCallback(result, reply);
}

// Call it only while room() is non-null: the engine's interfaces are used here without a check. A
// setting missing from the configuration is not sent, so the engine keeps its own.
void AVContextImpl::PrepareEncParam() {
  const EncoderParams params = ReadEncoderParams(control_config_.GetValue(), room_info_.relation_id);
  if (params.audio) GetAudioLogic()->SetAudParam(*params.audio);
  if (params.video) GetVideoLogic()->SetVideoCodecParam(*params.video);

  // Unlike the settings above, this is handed over even when empty, which tells the engine that
  // the host gave no ability.
  std::optional<tagExternalCapAbility> ability;
  if (const auto& given = external_cap_ability_) ability = {given->device_id, given->width, given->height, given->fps};
  GetVideoLogic()->SetExternalCapAbility(std::move(ability));

  if (params.udt) room()->GetRoomLogic()->SetSpeciUDTParam(*params.udt);
}

int AVContextImpl::ExitRoom() {
  CLIENT_INFO("******ExitRoom.");
  REQUIRE_MAIN_THREAD(AV_ERR_NOT_IN_MAIN_THREAD);
  if (context_state_ != kPhaseOn) {
    CLIENT_INFO("******ERROR. ExitRoom failed. AV_ERR_CONTEXT_NOT_EXIST context_state_ = %d.", context_state_);
    return AV_ERR_CONTEXT_NOT_EXIST;
  }
  // The unchecked use of stay_ below relies on kPhaseOff being refused here, as that is the state
  // without a stay.
  if (const int refusal = StopRefusal(GetRoomState())) {
    CLIENT_INFO("******ERROR. ExitRoom failed. %s.", RefusalName(refusal));
    return refusal;
  }
  CLIENT_INFO("******ExitRooming...");
  // No member is touched after this call, since the context may be destroyed in any call that
  // reaches the host.
  stay_->Exit();
  return AV_OK;
}

// First no more media, then no more devices, and last the engine that they use.
void AVContextImpl::UninitForRoom() {
  CLIENT_LOG("UninitForRoom");
  // A stay may end before its room was initialised; there is then no media path to close, but the
  // devices and the stay still go.
  if (room()) room()->media_path().Close();
  UninitDevice();
  // From here on GetRoomState gives kPhaseOff and the engine getters give null. Devices reach the
  // engine through those getters, so they have to be gone by now.
  stay_.reset();
}

// The caller's room_info decides only by its room type, and is logged. What is sent is room_info_,
// as the last entry left it.
int AVContextImpl::PromoteAuthority(const AVRoom::Info* room_info) {
  REQUIRE_MAIN_THREAD(AV_ERR_NOT_IN_MAIN_THREAD);
  if (!room_info) {
    CLIENT_ERROR("PromoteAuthority. ERROR. room_info == NULL.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  if (context_state_ != kPhaseOn) {
    CLIENT_ERROR("ERROR. AV_ERR_CONTEXT_NOT_EXIST context_state_ = %d.", context_state_);
    return AV_ERR_CONTEXT_NOT_EXIST;
  }
  // Stricter than a test of room(), which can be non-null before the stay reaches kPhaseOn.
  if (!IsRoomEntered()) {
    CLIENT_ERROR("PromoteAuthority. ERROR. AV_ERR_ROOM_NOT_EXIST.");
    return AV_ERR_ROOM_NOT_EXIST;
  }
  CLIENT_LOG("PromoteAuthority. room type = %d, room id = %" PRIu64 ", relation type = %d, relation id = %u.",
             room_info->room_type, room_info->room_id, room_info->relation_type, room_info->relation_id);
  if (room_info->room_type == AVRoom::ROOM_TYPE_PAIR) return AV_ERR_NOT_IMPLEMENTED;

  FlintKit::AppProcessor::GetInstance()->PromoteAuthority(room_info_);
  return AV_OK;
}

// The room, for the devices and the controls.

Phase AVContextImpl::GetRoomState() const { return stay_ ? stay_->phase() : kPhaseOff; }

// Null in two cases: no stay, or a stay whose room is not initialised yet. The getters below turn
// both into null, kAVStateNone or an error, so devices may ask at any time on the main thread.
AVRoomMultiImpl* AVContextImpl::room() const { return stay_ ? stay_->room() : nullptr; }

IZorAudioLogic* AVContextImpl::GetAudioLogic() const { return room() ? room()->GetAudioLogic() : nullptr; }

IZorVideoLogic* AVContextImpl::GetVideoLogic() const { return room() ? room()->GetVideoLogic() : nullptr; }

IMediaPath* AVContextImpl::GetMediaPath() const { return room() ? &room()->media_path() : nullptr; }

uint32_t AVContextImpl::GetRequestedAVState() const { return room() ? room()->av_state().requested() : kAVStateNone; }

int AVContextImpl::ChangeAVState(uint32_t av_state) {
  return room() ? room()->av_state().ChangeAVState(av_state) : AV_ERR_ROOM_NOT_EXIST;
}

}  // namespace veltro::av
