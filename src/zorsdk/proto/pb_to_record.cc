// What the room server's replies and pushes say, as records.

#include "group_video_access.pb.h"
#include "zorsdk/proto/pb_convert.h"

namespace veltro {
namespace {

// Called by PbToVideoControl only for a view that is present; a field missing inside it reads as
// 0. Designated initializers have to follow the declaration order of tagViewStruct, so where the
// wire order differs the value numbers are swapped and not the lines: a 640 by 480 view arrives as
// value3 = 480 and value4 = 640.
tagViewStruct PbToViewStruct(const pb::ViewStruct& message) {
  return {
      .dwReserved = message.value1(),
      .dwCodecType = message.value2(),
      .dwWidth = message.value4(),  // the wire has the height first
      .dwHeight = message.value3(),
      .dwFps = message.value5(),
      .dwBitrate = message.value6(),
      .dwGt = message.value7(),
      .dwGop = message.value8(),
      .dwFecType = message.value9(),
      .dwIFecPercent = message.value10(),
      .dwSPFecPercent = message.value11(),
      .dwIMtu = message.value12(),
      .dwMinQp = message.value13(),
      .dwMaxQp = message.value14(),
      .dwEncMode = message.value15(),
      .dwUseHWAccelerate = message.value16(),
      .dwPFecPercent = message.value17(),
      .dwSPMtu = message.value18(),
      .dwPMtu = message.value19(),
      .dwIFecMinPkg = message.value20(),
      .dwSPFecMinPkg = message.value21(),
      .dwPFecMinPkg = message.value22(),
      .dwIMinPkgSize = message.value23(),
      .dwSPMinPkgSize = message.value24(),
      .dwPMinPkgSize = message.value25(),
      .dwUseRateTune = message.value26(),
      .dwClaritySwitch = message.value27(),
      .dwClarityGrade = message.value28(),
      .dwResetEncode = message.value29(),
      .dwDoubleTrack = message.value30(),
  };
}

}  // namespace

tagAbilityOptionRes PbToAbilityOptionRes(const pb::AbilityOptionRes& message) {
  // Without the sub-message the optional stays empty. A sub-message that lacks value1 still fills
  // it, with 0.
  if (!message.has_video_limit_res()) return {};
  return {.videoLimitRes = message.video_limit_res().value1()};
}

// The result has no notion of an absent field: whatever the server leaves out becomes 0 and does
// not mean "keep the current setting".
tagAudioControl PbToAudioControl(const pb::AudioControl& message) {
  return {
      .dwSampleRate = message.value1(),
      .dwCodecType = message.value2(),
      .dwChannels = message.value3(),
      .dwBitrate = message.value4(),
      .dwDuration = message.value5(),
      .dwLoss = message.value6(),
      .dwRECN = message.value8(),  // the wire has RECM first
      .dwRECM = message.value7(),
      .dwRateType = message.value9(),
      .dwMTU = message.value10(),
      .cAEC = message.flag11(),
      .cAGC = message.flag12(),
      .cNS = message.flag13(),
      .cDTX = message.flag14(),
      .cVAD = message.flag15(),
      .cLostFeedback = message.flag16(),
      .dwJitterMaxDelayLow = message.value17(),
      .dwJitterMaxDelayHigh = message.value18(),
      .dwJitterScale = message.value19(),
      .dwJitterMinDelay = message.value20(),
  };
}

tagVideoControl PbToVideoControl(const pb::VideoControl& message) {
  tagVideoControl control;
  // Each stream is filled only if its view was sent. Without these checks an absent view would
  // become a record full of zeros, which nobody could tell from real settings of 0.
  if (message.has_view1()) control.bigStream = PbToViewStruct(message.view1());
  if (message.has_view2()) control.smallStream = PbToViewStruct(message.view2());
  if (message.has_view3()) control.subStream = PbToViewStruct(message.view3());
  return control;
}

std::optional<tagUserInfo> PbToAccountInfo(const pb::AccountInfo& message) {
  // The state has to be present because 0 is meaningful: tagZorUserInfo::IsLeave() takes a cFlag
  // of 0 for a member that has left. A missing value3 is tolerated and gives client type 0.
  if (!message.has_account_id() || !message.has_value2()) return std::nullopt;
  // The casts keep the low byte, so 0x111 would become 0x11. wChangeKind is not read from the
  // message and stays kUserUnchanged.
  return tagUserInfo{
      .uin = message.account_id(),
      .cFlag = static_cast<uint8_t>(message.value2()),
      .cClientType = static_cast<uint8_t>(message.value3()),
  };
}

std::optional<tagUDTParam> PbToUDTParam(const pb::NetControl& message) {
  // A udt_param that is present but empty still gives a record, all zeros, and its dwFlag of 0
  // means that the layer is off.
  if (!message.has_udt_param()) return std::nullopt;
  const pb::UDTParam& param = message.udt_param();
  return tagUDTParam{
      .dwSendq = param.sendq(),
      .dwMinResend = param.min_resend(),
      .dwMaxResend = param.max_resend(),
      .dwRtt = param.rtt(),
      .dwReget1 = param.reget1(),
      .dwReget2 = param.reget2(),
      .dwTimeout = param.timeout(),
      .dwRecvq = param.recvq(),
      .dwFlag = param.flag(),
      .dwResendCnt = param.resend_cnt(),
      .dwTimerResendCnt = param.timer_resend_cnt(),
  };
}

std::optional<tagPrivilegeDiffNotify> PbToPrivilegeDiffNotify(const pb::PrivilegeDiffNotifyReq& message) {
  // Presence is tested, not the value, so a privilege explicitly sent as 0 gets through.
  if (!message.has_value1() || !message.has_value2()) return std::nullopt;
  return tagPrivilegeDiffNotify{.diffType = message.value1(), .privilege = message.value2()};
}

}  // namespace veltro
