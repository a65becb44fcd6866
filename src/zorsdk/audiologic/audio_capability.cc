#include "zorsdk/audiologic/audio_capability.h"
#include "base/log_repeats.h"

#include <algorithm>

#include "base/log.h"
#include "zorsdk/audiologic/audio_presets.h"

namespace veltro {
namespace {

// The description, big-endian: a begin word, a 16-bit version, any number of entries, an end word.
constexpr uint32_t kBeginWord = 0x87654321;
constexpr uint16_t kVersion = 1;
constexpr uint32_t kEndWord = 0x12345678;
constexpr size_t kFrameSize = sizeof kBeginWord + sizeof kVersion + sizeof kEndWord;
constexpr size_t kEntrySize = 10;
constexpr uint32_t kBoundUnit = 10;

constexpr uint8_t kAudioCapByte = 3;

tagAudioCodecCap ReadEntry(CBIPackReader& in) {
  uint16_t type = 0, lower = 0, upper = 0, preferred = 0, flags = 0;
  for (uint16_t* const field : {&type, &lower, &upper, &preferred, &flags}) in.Getuint16(*field);
  return {.dwCodecType = type,
          .dwLower = lower * kBoundUnit,
          .dwUpper = upper * kBoundUnit,
          .dwPreferred = std::min(std::max(preferred, lower), upper) * kBoundUnit,
          .bFlag7 = (flags & 0x80) != 0,
          .bFlag6 = (flags & 0x40) != 0,
          .bFlag5 = (flags & 0x20) != 0,
          .cNumber = static_cast<uint8_t>(flags & 0x1F)};
}

}  // namespace

std::optional<tagAudioCapability> AudioCapabilityDec(ByteSpan blob) {
  if (blob.size() < kFrameSize || (blob.size() - kFrameSize) % kEntrySize != 0) {
    ZOR_LOG("param err");
    return std::nullopt;
  }
  CBIPackReader in(blob);
  uint32_t word = 0;
  if (in.Getuint32(word); word != kBeginWord) {
    ZOR_LOG(" cap_magicword_begin err: %u ", word);
    return std::nullopt;
  }
  uint16_t version = 0;
  if (in.Getuint16(version); version != kVersion) {
    ZOR_LOG(" ucCap_ver unKnow version : %u ", version);
    return std::nullopt;
  }
  tagAudioCapability capability{.dwVersion = version};
  while (in.GetBufferByteLeft() > sizeof kEndWord) {
    const tagAudioCodecCap entry = ReadEntry(in);
    if (capability.vecCodecs.size() < tagAudioCapability::kMaxCodecs) {
      capability.vecCodecs.push_back(entry);
    } else {
      ZOR_LOG("codec cap num is not enough");
    }
  }
  if (in.Getuint32(word); word != kEndWord) {
    ZOR_LOG("cap_magicword_end : %u ", word);
    return std::nullopt;
  }
  return capability;
}

// The description travels as it is: decoding only vouches for it.
bool FillAudioCapability(ByteSpan blob, tagZorAbilityOption& option) {
  const std::optional<tagAudioCapability> capability = AudioCapabilityDec(blob);
  if (!capability) {
    ZOR_LOG(" AudioCapabilityDec audio enc err");
    return false;
  }
  option.bufStereoEnc = option.bufStereoDec = OfferPresets(kStereoPresets);
  option.bufMonoEnc = option.bufMonoDec = OfferPresets(kMonoPresets);
  option.cAudioCap = kAudioCapByte;
  option.dwFlags |= EAOF_STEREOENC | EAOF_MONOENC | EAOF_STEREODEC | EAOF_MONODEC | EAOF_AUDIOCAP;

  CBIPack masks;
  masks.AddBuf(option.bufStereoEnc);
  masks.AddBuf(option.bufMonoEnc);
  option.stAudioLimit = {
      .dwCapVersion = capability->dwVersion, .bufPresetMasks = masks.GetBufferOut(), .bufCapability = ToBuffer(blob)};
  return true;
}

void FillSpeciLimit(const tagAudParam& param, tagZorAbilityOption& option, LogRepeats& repeats) {
  option.stSpeciParam.pSpeciAudParam = param;
  ZOR_LOG_EACH(repeats,
               "FillAudioSpeciLimit Codec:%d Fs:%d Ch:%d Duration:%d Bitrate:%d Aec:%d Agc:%d Ans:%d Vad:%d Fec:%d, "
               "Jitter:%d,%d--%d,%d",
               param.dwCodec, param.dwFs, param.dwCh, param.dwDuration, param.dwBitrate, param.dwAecFlag,
               param.dwAgcFlag, param.dwAnsFlag, param.dwVadFlag, param.dwFecFlag, param.dwAudJitterMinDelayMs,
               param.dwAudJitterMinMaxDelayMs, param.dwAudJitterMaxMaxDelayMs, param.dwAudJitterScale);
}

}  // namespace veltro
