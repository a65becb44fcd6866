/*
 * Keeps the audio settings in force as the server's pushes come in. A protobuf push replaces the
 * set, while a binary one copies it, or the defaults before any push, changes the copy and stores
 * it again. That read and that store take the lock separately, so pushes must stay on one thread
 * or a change could be lost.
 */
#include "zorsdk/audiologic/audio_qos.h"

#include "base/log_repeats.h"
#include "zorsdk/audiologic/audio_presets.h"

namespace veltro {
namespace {

constexpr tagAudioQosParam kDefaultSet{.dwSampleRate = 16000,
                                       .dwCodecType = 0x1006,
                                       .dwChannels = 1,
                                       .dwBitrate = 30000,
                                       .dwDuration = 20,
                                       .cAEC = 1,
                                       .cNS = 1,
                                       .cVAD = 1,
                                       .cLostFeedback = 1};

// Servers repeat their pushes: the set in force is told whenever it differs from the last one told, and a repeat of
// it is counted.
void LogSet(const tagAudioQosParam& set, LogRepeats& repeats) {
  VELTRO_LOG_STATE(
      repeats, kLogTrace, "ZORSDK",
      "AudioQos SampleRate:%u CodecType:%u ChnNum:%u Bitrate:%u Duration:%u Lost:%u RECN:%u RECM:%u \trate_type:%u "
      "MTU:%u aec:%u agc:%u ns:%u DTX:%u VAD:%u lostfb:%u Jitter MinDelay:%ums, MaxDelay:%ums--%ums, scale:%u",
      set.dwSampleRate, set.dwCodecType, set.dwChannels, set.dwBitrate, set.dwDuration, set.dwLoss, set.dwRECN,
      set.dwRECM, set.dwRateType, set.dwMTU, set.cAEC, set.cAGC, set.cNS, set.cDTX, set.cVAD, set.cLostFeedback,
      set.dwJitterMinDelay, set.dwJitterMaxDelayLow, set.dwJitterMaxDelayHigh, set.dwJitterScale);
}

void ApplyPreset(const char* name, const AudioPreset* preset, tagAudioQosParam& set, LogRepeats& repeats) {
  // Without a preset, the set keeps its present rate, channels, codec and bitrate.
  if (!preset) {
    VELTRO_LOG_EACH_VALUE(repeats, kLogTrace, "ZORSDK", "CZorAudioLogic::OnRecv0x1BScPush() - %s Error!", name);
    return;
  }
  set.dwSampleRate = preset->sample_rate;
  set.dwChannels = preset->channels;
  set.dwCodecType = preset->codec;
  set.dwBitrate = preset->bitrate;
}

}  // namespace

void CAudioQos::Adopt(const tagAudioControl& control) {
  LogSet(control, repeats_);
  current_.Set(control);
}

tagAudioQosParam CAudioQos::Amend(const tagZorAbilityOption& option) {
  tagAudioQosParam set = current().value_or(kDefaultSet);
  if (option.Has(EAOF_STEREOENC)) {
    ApplyPreset("StereoEnc", ChoosePreset(kStereoPresets, option.bufStereoEnc), set, repeats_);
  }
  // Mono is applied second, so it wins when a push chooses a preset of both kinds.
  if (option.Has(EAOF_MONOENC)) ApplyPreset("MonoEnc", ChoosePreset(kMonoPresets, option.bufMonoEnc), set, repeats_);
  // A block of fewer than three bytes is ignored whole, which leaves the earlier loss settings in
  // place.
  if (const CBIBuffer& fec = option.bufAudioFec; fec.size() >= 3) {
    set.dwLoss = fec[0];
    set.dwRECN = fec[1];
    set.dwRECM = fec[2];
  }
  // A duration of 0 counts as not given.
  if (option.dwAudioDuration != 0) set.dwDuration = option.dwAudioDuration;
  if (option.Has(EAOF_AUDIOSWITCHES)) ApplySwitches(option.cAudioSwitches, set);
  set.cVAD = 1;  // a binary push cannot switch it off
  current_.Set(set);
  return set;
}

void CAudioQos::ApplySwitches(uint8_t switches, tagAudioQosParam& set) {
  // The lowest bit belongs to the first field. 0x05, for example, sets cAEC and cNS to 1 and the
  // other four to 0, and Amend then puts cVAD back to 1.
  for (uint8_t* const field : {&set.cAEC, &set.cAGC, &set.cNS, &set.cDTX, &set.cVAD, &set.cLostFeedback}) {
    *field = switches & 1;
    switches >>= 1;
  }
  // The server has a say in gain control only while the host wants it.
  if (agc_wanted_) {
    agc_allowed_ = set.cAGC != 0;
  } else {
    // agc_allowed_ keeps its last value here, so that older answer is the one that counts if the
    // host wants gain control again before the next switches arrive.
    set.cAGC = 0;
  }
}

}  // namespace veltro
