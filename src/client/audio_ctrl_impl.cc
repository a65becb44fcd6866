/*
 * Forwards the audio switches and their queries to the audio logic of the entered room. They all
 * go through Ask, which checks the thread and then the room before it touches the logic;
 * GetQualityTips makes the same checks itself, because it returns text.
 */
#include "client/audio_ctrl_impl.h"

#include "client/common/client_log.h"
#include "zorsdk/session/quality_tips.h"

namespace veltro::av {

AVAudioCtrlImpl::AVAudioCtrlImpl(const IDeviceHost& context) : context_(context) {
  CLIENT_LOG("AVAudioCtrlImpl::AVAudioCtrlImpl");
}

AVAudioCtrlImpl::~AVAudioCtrlImpl() { CLIENT_LOG("AVAudioCtrlImpl::~AVAudioCtrlImpl"); }

// `method` points to a member of IZorAudioLogic. A refused call also gives false, so false from a
// query need not mean that the switch is off.
bool AVAudioCtrlImpl::Ask(auto method, auto... args) const {
  REQUIRE_MAIN_THREAD(false);
  REQUIRE_ROOM(context_.IsRoomEntered(), false);
  const bool answer = (context_.GetAudioLogic()->*method)(args...);
  CLIENT_INFO("ret = %d.", answer);
  return answer;
}

bool AVAudioCtrlImpl::EnableBoost(bool is_enable) {
  CLIENT_INFO("EnableBoost. is enable = %d.", is_enable);
  return Ask(&IZorAudioLogic::EnableBoost, is_enable);
}

bool AVAudioCtrlImpl::EnableNS(bool is_enable) {
  CLIENT_INFO("EnableNS. is enable = %d.", is_enable);
  return Ask(&IZorAudioLogic::EnableNS, is_enable);
}

bool AVAudioCtrlImpl::EnableAEC(bool is_enable) {
  CLIENT_INFO("EnableAEC. is enable = %d.", is_enable);
  return Ask(&IZorAudioLogic::EnableAEC, is_enable);
}

bool AVAudioCtrlImpl::IsBoostEnable() { return Ask(&IZorAudioLogic::IsBoostEnable); }

bool AVAudioCtrlImpl::IsNSEnable() { return Ask(&IZorAudioLogic::IsNSEnable); }

bool AVAudioCtrlImpl::IsAECEnable() { return Ask(&IZorAudioLogic::IsAECEnable); }

std::string AVAudioCtrlImpl::GetQualityTips() {
  REQUIRE_MAIN_THREAD({});
  REQUIRE_ROOM(context_.IsRoomEntered(), {});
  // The dereference relies on GatherFigures filling `audio` when it is given an audio logic.
  return AudioBlock(*GatherFigures(nullptr, context_.GetAudioLogic(), nullptr).audio);
}

}  // namespace veltro::av
