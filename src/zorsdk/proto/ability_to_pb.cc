// The ability option in its protobuf form.

#include <initializer_list>

#include "group_video_ability.pb.h"
#include "keel/text.h"
#include "zorsdk/proto/pb_convert.h"

namespace veltro {
namespace {

void CPULimitToPb(const tagCPULimit& cpu, pb::CPULimit& message) {
  message.set_text1(kl::ToLower(cpu.strName));
  message.set_value2(cpu.dwFrequency);
  message.set_value3(cpu.dwCores);
  message.set_id4(cpu.u64Memory);
  message.set_id5(cpu.u64Features);
  message.set_value6(cpu.dwFamily);
  message.set_value7(cpu.dwModel);
}

void GeneralLimitToPb(const tagGeneralLimit& limit, pb::GeneralLimit& message) {
  constexpr uint32_t kOverUdp = 1;
  constexpr uint32_t kOverTcp = 2;
  CPULimitToPb(limit.stCPULimit, *message.mutable_cpu_limit());
  message.set_value2(limit.cExtra);
  message.set_value3(limit.cEnvType);
  message.set_value4(limit.dwReserved);
  message.set_text5(kl::ToLower(limit.strPlatform));
  message.set_value6(limit.bTcp ? kOverTcp : kOverUdp);
}

void AudioLimitToPb(const tagAudioLimit& limit, pb::AudioLimit& message) {
  message.set_value1(limit.value1);
  message.set_value2(limit.dwCapVersion);
  message.set_value3(limit.value3);
  message.set_data4(std::string(AsText(limit.bufPresetMasks)));
  message.set_data5(std::string(AsText(limit.bufCapability)));
}

void VideoFormatToPb(const tagVideoFormat& format, pb::VideoFormat& message) {
  message.set_value1(format.dwWidth);
  message.set_value2(format.dwHeight);
  message.set_value3(format.dwFps);
}

void CameraLimitToPb(const tagCameraCapability& camera, pb::CameraLimit& message) {
  message.set_text1(camera.strName);
  for (const tagVideoFormat& format : camera.vecFormat) VideoFormatToPb(format, *message.add_formats());
  message.set_value3(camera.dwSrcType);
}

void VideoCodecLimitToPb(const tagVideoCodecLimit& codec, pb::VideoCodecLimit& message) {
  message.set_value1(codec.dwCodecType);
  message.set_value2(codec.dwCanEncode);
  message.set_value3(codec.dwCanDecode);
  message.set_value4(codec.dwMaxWidth);
  message.set_value5(codec.dwMaxHeight);
  message.set_value6(codec.dwMaxFps);
  message.set_value7(codec.dwMaxBitrate);
  message.set_value8(codec.dwHardware);
}

void VideoPACToPb(const tagVideoPAC& pac, pb::VideoPAC& message) {
  message.set_value1(pac[0]);
  message.set_value2(pac[1]);
  message.set_value3(pac[2]);
  message.set_value4(pac[3]);
}

void VideoLimitToPb(const tagVideoLimit& limit, pb::VideoLimit& message) {
  if (limit.pCameraCap) CameraLimitToPb(*limit.pCameraCap, *message.mutable_camera_limit());
  message.set_screen_width(limit.dwScreenWidth);
  message.set_screen_height(limit.dwScreenHeight);
  message.set_value4(limit.value4);
  message.set_value5(limit.value5);
  message.set_value6(limit.value6);
  message.set_value7(limit.value7);
  message.set_value8(limit.value8);
  for (const tagVideoCodecLimit& codec : limit.arCodecLimits) VideoCodecLimitToPb(codec, *message.add_codec_limits());
  for (const tagVideoPAC& pac : limit.vecPACs) VideoPACToPb(pac, *message.add_pacs());
  message.set_vp8_enc_ability(std::string(AsText(limit.bufVP8EncAbility)));
  message.set_vp8_dec_ability(std::string(AsText(limit.bufVP8DecAbility)));
  message.set_h264_enc_ability(std::string(AsText(limit.bufH264EncAbility)));
  message.set_h264_dec_ability(std::string(AsText(limit.bufH264DecAbility)));
}

template <typename Message>
struct Proposal {
  void (Message::*set)(uint32_t);
  uint32_t value;
};

template <typename Message>
void SetGiven(Message& message, std::initializer_list<Proposal<Message>> proposals) {
  for (const auto& [set, value] : proposals) {
    if (value != kParamNotGiven) (message.*set)(value);
  }
}

void SpeciVidParamToPb(const tagVideoParam& param, pb::SpeciVidParam& message) {
  using M = pb::SpeciVidParam;
  SetGiven(message, {
                        {&M::set_proto, param.dwProto},
                        {&M::set_width, param.dwWidth},
                        {&M::set_height, param.dwHeight},
                        {&M::set_fps, param.dwFps},
                        {&M::set_bitrate, param.dwBitrate},
                        {&M::set_max_qp, param.dwMaxqp},
                        {&M::set_min_qp, param.dwMinqp},
                        {&M::set_gop, param.dwGop},
                        {&M::set_clarity_switch, param.dwClarityswh},
                        {&M::set_clarity_grade, param.dwClaritygrade},
                        {&M::set_fec_switch, param.dwFecswh},
                        {&M::set_max_width, param.dwMaxwidth},
                        {&M::set_max_height, param.dwMaxheight},
                        {&M::set_max_bitrate, param.dwMaxbitrate},
                        {&M::set_min_bitrate, param.dwMinbitrate},
                        {&M::set_small_video_switch, param.dwSmallVideSwh},
                        {&M::set_anchor_type, param.dwAnchorType},
                    });
}

void SpeciAudParamToPb(const tagAudParam& param, pb::SpeciAudParam& message) {
  using M = pb::SpeciAudParam;
  SetGiven(message, {
                        {&M::set_codec, param.dwCodec},
                        {&M::set_sample_rate, param.dwFs},
                        {&M::set_channels, param.dwCh},
                        {&M::set_duration, param.dwDuration},
                        {&M::set_bitrate, param.dwBitrate},
                        {&M::set_aec, param.dwAecFlag},
                        {&M::set_agc, param.dwAgcFlag},
                        {&M::set_ans, param.dwAnsFlag},
                        {&M::set_vad, param.dwVadFlag},
                        {&M::set_fec, param.dwFecFlag},
                        {&M::set_jitter_max_low, param.dwAudJitterMinMaxDelayMs},
                        {&M::set_jitter_max_high, param.dwAudJitterMaxMaxDelayMs},
                        {&M::set_jitter_scale, param.dwAudJitterScale},
                        {&M::set_jitter_min, param.dwAudJitterMinDelayMs},
                    });
}

void SpeciUDTParamToPb(const tagSpeciUDTParam& param, pb::SpeciUDTParam& message) {
  using M = pb::SpeciUDTParam;
  SetGiven(message, {
                        {&M::set_sendq, param.dwSendq},
                        {&M::set_min_resend, param.dwMinResend},
                        {&M::set_max_resend, param.dwMaxResend},
                        {&M::set_rtt, param.dwRtt},
                        {&M::set_reget1, param.dwReget1},
                        {&M::set_reget2, param.dwReget2},
                        {&M::set_timeout, param.dwTimeout},
                        {&M::set_recvq, param.dwRecvq},
                        {&M::set_flag, param.dwFlag},
                        {&M::set_resend_cnt, param.dwResendCnt},
                        {&M::set_timer_resend_cnt, param.dwTimerResendCnt},
                        {&M::set_udt_switch, param.dwSwitch},
                    });
}

void SpeciParamToPb(const tagSpeciParam& param, pb::SpeciParam& message) {
  if (param.pSpeciVidParam) SpeciVidParamToPb(*param.pSpeciVidParam, *message.mutable_vid_param());
  if (param.pSpeciAudParam) SpeciAudParamToPb(*param.pSpeciAudParam, *message.mutable_aud_param());
  if (param.pSpeciUDTParam) SpeciUDTParamToPb(*param.pSpeciUDTParam, *message.mutable_udt_param());
}

}  // namespace

void AbilityOptionToPb(const tagZorAbilityOption& option, pb::AbilityOption& message) {
  GeneralLimitToPb(option.stGeneralLimit, *message.mutable_general_limit());
  AudioLimitToPb(option.stAudioLimit, *message.mutable_audio_limit());
  VideoLimitToPb(option.stVideoLimit, *message.mutable_video_limit());
  SpeciParamToPb(option.stSpeciParam, *message.mutable_speci_param());
}

}  // namespace veltro
