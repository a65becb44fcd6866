/*
 * Turns rate control steps, list entries and ability masks into the records that carry encoder
 * settings. The setters touch only their own fields, so a loss tier or a picture can be laid over
 * settings that StepToQosParam has built.
 */
#include "zorsdk/videologic/qos/qos_param.h"

#include <algorithm>
#include <utility>

#include "keel/text.h"

namespace veltro {

// The first tier whose loss is reached wins, and the search must find one, which a last tier at 0
// ensures. With kMotionTiers a loss of 10 passes over the row for 18 and takes the one for 8: at
// least 3, 2 and 1 packets for I, SP and P.
void SetLossTier(tagVideoQosParam& param, std::span<const LossTier> tiers, uint32_t loss_percent) {
  const auto& [from, packets, sizes] = *std::find_if(
      tiers.begin(), tiers.end(), [=](const LossTier& tier) { return loss_percent >= tier.loss_percent; });
  param.uiIFecMinPkg = packets[0];
  param.uiSPFecMinPkg = packets[1];
  param.uiPFecMinPkg = packets[2];
  param.uiIMinPkgSize = sizes[0];
  param.uiSPMinPkgSize = sizes[1];
  param.uiPMinPkgSize = sizes[2];
}

tagVideoQosParam StepToQosParam(const tagMediaFlowCtrl& step, uint32_t gt, uint32_t mtu) {
  return {
      .oBigStream = {kVideoCodecH264, step.width, step.height, step.fps, step.bitrate, gt, step.min_qp, step.max_qp},
      .uiIMtu = mtu,
      .uiSPMtu = mtu,
      .uiPMtu = mtu,
      .uiIFecPrecent = step.fec.i,
      .uiSPFecPercent = step.fec.sp,
      .uiPFecPercent = step.fec.p,
      .uiGop = step.gop};
}

void SetPicture(tagVideoStreamQos& stream, uint32_t codec, const tagVideoEncInfo& entry) {
  stream.dwCodecType = codec;
  stream.dwWidth = entry.wWidth;
  stream.dwHeight = entry.wHeight;
  stream.dwFps = entry.wFPS;
  stream.dwBitrate = entry.wBitrate;
}

std::string DescribeStream(const tagVideoStreamQos& stream) {
  return kl::Format("uiWidth[%u] uiHeight[%u] uiFPS[%u] uiBitrate[%u]", stream.dwWidth, stream.dwHeight, stream.dwFps,
                    stream.dwBitrate);
}

// The low byte comes first, so a size below 4 keeps the mask's low bits: 0x0102 cut to one byte is
// 02.
CBIBuffer MaskBytes(uint32_t mask, size_t size) {
  CBIBuffer bytes(sizeof mask);
  StoreInteger(bytes.data(), mask, kLittleEndian);
  bytes.resize(size);
  return bytes;
}

// The flags are added to those already set.
void OfferCodecs(tagZorAbilityOption& option, CBIBuffer vp8_encode, CBIBuffer vp8_decode, CBIBuffer h264_encode,
                 CBIBuffer h264_decode) {
  option.dwFlags |= EAOF_VP8ENC | EAOF_VP8DEC | EAOF_H264ENC | EAOF_H264DEC;
  option.bufVP8Enc = std::move(vp8_encode);
  option.bufVP8Dec = std::move(vp8_decode);
  option.bufH264Enc = std::move(h264_encode);
  option.bufH264Dec = std::move(h264_decode);
}

}  // namespace veltro
