#include "zorsdk/videologic/encoder_control.h"

#include <functional>
#include <string>
#include <utility>

#include "keel/text.h"
#include "zorsdk/videologic/video_log.h"

namespace veltro {
namespace {

// What GetLastQosParam answers before the first push: unlike a fresh record, 0 throughout.
constexpr tagVideoStreamQos kZeroStream{.dwCodecType = 0, .dwGt = 0};

struct Clarity {
  uint32_t enable = 0;
  uint32_t grade = 0;
};

std::string Describe(const tagVideoStreamQos& s) {
  return kl::Format("ct %u w %u h %u fps %u bt %u gt %u minqp %u maxqp %u", s.dwCodecType, s.dwWidth, s.dwHeight,
                    s.dwFps, s.dwBitrate, s.dwGt, s.dwMinQp, s.dwMaxQp);
}

std::string DescribeShared(const tagVideoQosParam& q) {
  return kl::Format(
      "\tuiFecType %u uiIMtu %u uiSPMtu %u uiPMtu %u uiIFecPrecent %u uiSPFecPercent %u uiPFecPercent %u "
      "\tuiIFecMinPkg %u uiSPFecMinPkg %u uiPFecMinPkg %u uiIMinPkgSize %u uiSPMinPkgSize %u uiPMinPkgSize %u "
      "\tuiGop %u uiEncMode %u uiUseHWAccelerate %u uiUseRateTune %u uiFms %u",
      q.uiFecType, q.uiIMtu, q.uiSPMtu, q.uiPMtu, q.uiIFecPrecent, q.uiSPFecPercent, q.uiPFecPercent, q.uiIFecMinPkg,
      q.uiSPFecMinPkg, q.uiPFecMinPkg, q.uiIMinPkgSize, q.uiSPMinPkgSize, q.uiPMinPkgSize, q.uiGop, q.uiEncMode,
      q.uiUseHWAccelerate, q.uiUseRateTune, q.uiFms);
}

// The server repeats its settings: the ones in force are told whenever they differ from the last ones told, also when
// they come back, and a repeat of them is counted.
void LogSmallStream(const tagVideoQosParam& param, LogRepeats& repeats) {
  VELTRO_LOG_STATE(repeats, kLogTrace, "CZorVideoLogic", "small qos: %s %s", Describe(param.oSmallStream).c_str(),
                   DescribeShared(param).c_str());
}

void LogBigStream(const tagVideoQosParam& param, Clarity clarity, LogRepeats& repeats) {
  VELTRO_LOG_STATE(repeats, kLogTrace, "CZorVideoLogic", "big qos: %s gop %u nClaritySwitch %u nClarityGrade %u %s",
                   Describe(param.oBigStream).c_str(), param.uiGop, clarity.enable, clarity.grade,
                   DescribeShared(param).c_str());
}

}  // namespace

EncoderControl::EncoderControl(CScopePtr<IVideoQosStrategy> strategy, VideoEngine& engine, MainVideoSource& source,
                               const CIntelHwVideoHelper& hardware)
    : strategy_(std::move(strategy)),
      engine_(engine),
      source_(source),
      hardware_(hardware),
      last_pushed_({.oBigStream = kZeroStream, .oSmallStream = kZeroStream}) {
  strategy_->SetAvox(engine_.Get());
}

void EncoderControl::Reset() {
  pushed_streams_.Set({kZeroStream, kZeroStream});
  proposal_.Set(std::nullopt);
}

void EncoderControl::StartEncoder(bool no_local_flow_ctrl) {
  if (engine_.IsStarted(AvoxSide::kVideoSend)) return;
  const auto param = strategy_->InitQosParam(no_local_flow_ctrl);
  // The settings go first, so that no picture is encoded without them.
  if (const auto engine = engine_.Get(); engine && param) engine->SetEncodeParam(*param);
  engine_.Start(AvoxSide::kVideoSend);
}

void EncoderControl::Apply(const tagVideoQosParam& param) {
  if (engine_.ApplyWhileSending(param)) source_.SetCaptureSize(param.oBigStream);
}

void EncoderControl::OnRecv0x1BScPush(const tagZorAbilityOption& push) {
  auto param = strategy_->OnRecv0x1BScPush(push);
  if (param) {
    const tagVideoStreamQos& big = param->oBigStream;
    const uint32_t encode_type = push.Has(EAOF_H264ENC) ? uint32_t{EAOF_H264ENC} : push.dwFlags & EAOF_VP8ENC;
    if (encode_type != 0) {
      param->uiUseHWAccelerate = encode_type == EAOF_H264ENC ? hardware_.GetHwEncode(big.dwWidth, big.dwHeight) : 0;
    }
    if (const auto engine = engine_.Get(); engine && push.byFlag21 != 0) engine->ResetEncodeState();
    const tagVideoStreamQos& small = param->oSmallStream;
    // Each setting that the server asks for is told, and its repeats are counted.
    const uint64_t setting = std::hash<std::string>()(kl::Format(
        "%u %u %u %u %u %u", push.dwFlags, encode_type, big.dwWidth, big.dwHeight, small.dwWidth, small.dwHeight));
    VELTRO_LOG_REPEATED(pushes_, setting, kLogTrace, "CZorVideoLogic",
                        "CZorVideoLogic::OnRecv0x1BScPush :dwFlags:%u, EncType:%u, Major:%u,%u Mini:%u,%u",
                        push.dwFlags, encode_type, big.dwWidth, big.dwHeight, small.dwWidth, small.dwHeight);
    Apply(*param);
  }
  last_pushed_.Set(param.value_or(tagVideoQosParam{}));
}

void EncoderControl::OnRecvVidQosPush(const tagVideoQosPush& push) {
  const Streams before = pushed_streams_.Get();
  tagVideoQosParam param;
  Clarity clarity;
  bool reset = false;
  // The big stream comes second: what the two share is its to decide.
  const auto take = [&](const std::optional<tagViewStruct>& view, const tagVideoStreamQos& kept) {
    if (!view) return kept;
    StreamQosToParam(*view, param);
    reset = reset || view->dwResetEncode != 0;
    if (view->dwCodecType != kVideoCodecNone) clarity = {view->dwClaritySwitch, view->dwClarityGrade};
    return StreamQosOf(*view);
  };
  param.oSmallStream = take(push.smallStream, before.small);
  if (push.smallStream) LogSmallStream(param, pushes_);
  param.oBigStream = take(push.bigStream, before.big);
  if (push.bigStream) LogBigStream(param, clarity, pushes_);
  pushed_streams_.Set({param.oBigStream, param.oSmallStream});

  if (push.bigStream || push.smallStream) {
    if (const auto engine = engine_.Get()) {
      if (reset) engine->ResetEncodeState();
      engine->SetClarity(clarity.enable, clarity.grade);
      engine->SetEncodeParam(param);
    }
    source_.SetCaptureSize(param.oBigStream);
  }
  last_pushed_.Set(param);
}

void EncoderControl::OnLocalFlowCtrl(uint32_t rtt, uint16_t loss) {
  const auto param = strategy_->OnLocalFlowCtrl(rtt, loss);
  if (!param) return;
  Apply(*param);
  source_.SetScreenFrameRate(param->oBigStream.dwFps);
}

bool EncoderControl::EnableHDMode(bool hd) {
  return engine_.ApplyWhileSending(strategy_->SetSubEncodeParam(hd ? kHDEncodeRequest : kStandardEncodeRequest));
}

void EncoderControl::SetVideoCodecParam(const tagVideoParam& p) {
  VIDEO_LOG("SetVideoCodecParam. pVidParam = %p", static_cast<const void*>(&p));
  VIDEO_LOG(
      "SetVideoCodecParam. pVidParam. dwProto = %u, dwWidth = %u, dwHeight = %u, dwFps = %u, dwBitrate = %u, "
      "dwMaxqp = %u, dwMinqp = %u, dwGop = %u, dwClarityswh = %u, dwClaritygrade = %u, dwFecswh = %u "
      "SmallVideSwh = %u AnchorType = %u.",
      p.dwProto, p.dwWidth, p.dwHeight, p.dwFps, p.dwBitrate, p.dwMaxqp, p.dwMinqp, p.dwGop, p.dwClarityswh,
      p.dwClaritygrade, p.dwFecswh, p.dwSmallVideSwh, p.dwAnchorType);
  proposal_.Set(p);
}

bool EncoderControl::FillVideoLimit(const VideoCodecLimits& codec_limits, tagZorAbilityOption& option) {
  VIDEO_LOG_EACH(limits_, "CZorVideoLogic::FillVideoLimit");
  if (!FillCameraLimit(option)) return false;
  FillSpeciLimit(option);
  if (const auto masks = strategy_->FillVideoLimit(&codec_limits, option, hardware_.settings().enabled)) {
    offered_masks_.Set(*masks);
  }
  return true;
}

bool EncoderControl::FillCameraLimit(tagZorAbilityOption& option) {
  const std::optional<uint16_t> level = source_.FillCameraLimit(option.stVideoLimit);
  if (level) strategy_->SetCameraAbility(*level);
  return level.has_value();
}

void EncoderControl::FillSpeciLimit(tagZorAbilityOption& option) const {
  const std::optional<tagVideoParam> p = proposal_.Get();
  VIDEO_LOG_EACH(limits_, "pAO = %p, m_pSpeciVidParam = %p", static_cast<void*>(&option),
                 p ? static_cast<const void*>(&*p) : nullptr);
  if (!p) return;
  option.stSpeciParam.pSpeciVidParam = p;
  VIDEO_LOG_EACH(
      limits_,
      "FillVideoSpeciLimit Proto:%u %u*%u Fps:%u Bitrate:%u qp:%u~%u Gop:%u Clarity:%u %u Fec:%u Max:%u*%u Bit:%u~%u "
      "SmallVideSwh:%u AnchorType:%u",
      p->dwProto, p->dwWidth, p->dwHeight, p->dwFps, p->dwBitrate, p->dwMinqp, p->dwMaxqp, p->dwGop, p->dwClarityswh,
      p->dwClaritygrade, p->dwFecswh, p->dwMaxwidth, p->dwMaxheight, p->dwMinbitrate, p->dwMaxbitrate,
      p->dwSmallVideSwh, p->dwAnchorType);
}

}  // namespace veltro
