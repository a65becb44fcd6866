// Conversions between the engine's records and the messages of the room protocol. Any thread may call them.
//
// The messages are only declared here; include "group_video_access.pb.h" to build or parse one.
#pragma once

#include <optional>

#include "zorsdk/records/ability_option.h"
#include "zorsdk/records/body_ext.h"
#include "zorsdk/records/control.h"
#include "zorsdk/records/report_state.h"
#include "zorsdk/records/user_info.h"

namespace veltro {

namespace im::groupvideo::access {
class AbilityOption;
class AbilityOptionRes;
class AccountInfo;
class AudioControl;
class AudioReportState;
class NetControl;
class PrivilegeDiffNotifyReq;
class SimpleBodyExt;
class VideoControl;
class VideoReportState;
}  // namespace im::groupvideo::access

namespace pb = im::groupvideo::access;

// Record to message. A value of 0 is sent like any other; only what a record marks as absent is left out.
void AbilityOptionToPb(const tagZorAbilityOption& option, pb::AbilityOption& message);
void AudioReportStateToPb(const tagAudioReportState& report, pb::AudioReportState& message);
void VideoReportStateToPb(const tagVideoReportState& report, pb::VideoReportState& message);
void SimpleBodyExtToPb(const tagSimpleBodyExt& extension, pb::SimpleBodyExt& message);

// Message to record. An absent number reads as 0.
tagAbilityOptionRes PbToAbilityOptionRes(const pb::AbilityOptionRes& message);
tagAudioControl PbToAudioControl(const pb::AudioControl& message);
tagVideoControl PbToVideoControl(const pb::VideoControl& message);

// Nothing without the member's id and its state.
std::optional<tagUserInfo> PbToAccountInfo(const pb::AccountInfo& message);
// Nothing without `udt_param`.
std::optional<tagUDTParam> PbToUDTParam(const pb::NetControl& message);
// Nothing unless both values are present.
std::optional<tagPrivilegeDiffNotify> PbToPrivilegeDiffNotify(const pb::PrivilegeDiffNotifyReq& message);

}  // namespace veltro
