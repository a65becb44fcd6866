// What the member tells the room server about itself, and what the server chooses from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "avox/client_ability.h"
#include "base/codec.h"
#include "keel/pack.h"
#include "zorsdk/records/camera_capability.h"
#include "zorsdk/records/speci_param.h"

namespace veltro {

struct tagGeneralLimit {
  tagCPULimit stCPULimit;
  uint8_t cExtra = 0;    // EAOF_EXTRA
  uint8_t cEnvType = 0;  // EAOF_ENVTYPE
  uint32_t dwReserved = 0;
  std::string strPlatform;
  bool bTcp = false;  // of the server that the option goes to

  bool operator==(const tagGeneralLimit&) const = default;
};

struct tagAudioLimit {
  uint32_t value1 = 0;
  uint32_t dwCapVersion = 0;
  uint32_t value3 = 0;
  CBIBuffer bufPresetMasks;  // the stereo presets, then the mono presets
  CBIBuffer bufCapability;   // the media engine's description, byte for byte

  bool operator==(const tagAudioLimit&) const = default;
};

using tagVideoPAC = std::array<uint32_t, 4>;

struct tagVideoLimit {
  std::optional<tagCameraCapability> pCameraCap;
  uint32_t dwScreenWidth = 0;
  uint32_t dwScreenHeight = 0;
  uint32_t value4 = 0, value5 = 0, value6 = 0, value7 = 0, value8 = 0;
  VideoCodecLimits arCodecLimits{};
  std::vector<tagVideoPAC> vecPACs;
  CBIBuffer bufVP8EncAbility;  // each a 32-bit mask, little-endian
  CBIBuffer bufVP8DecAbility;
  CBIBuffer bufH264EncAbility;
  CBIBuffer bufH264DecAbility;

  bool operator==(const tagVideoLimit&) const = default;
};

// Bits of `tagZorAbilityOption::dwFlags`: which items of the binary form are present.
enum EAbilityOptionFlag : uint32_t {
  EAOF_ENVTYPE = 0x0001,
  EAOF_VP8ENC = 0x0002,
  EAOF_H264ENC = 0x0004,
  EAOF_VP8DEC = 0x0008,
  EAOF_H264DEC = 0x0010,
  EAOF_STEREOENC = 0x0020,
  EAOF_MONOENC = 0x0040,
  EAOF_STEREODEC = 0x0080,
  EAOF_MONODEC = 0x0100,
  EAOF_AUDIOCAP = 0x0200,
  EAOF_TEXT = 0x0400,
  EAOF_AUDIOSWITCHES = 0x0800,
  EAOF_EXTRA = 0x1000,
  EAOF_UDTQOSPARAM = 0x2000,
};

// The protobuf commands carry the four parts; the binary commands and the binary QoS push carry the tagged items.
struct tagZorAbilityOption : tag_pt_obj {
  uint32_t dwFlags = 0;

  tagGeneralLimit stGeneralLimit;
  tagAudioLimit stAudioLimit;
  tagVideoLimit stVideoLimit;
  tagSpeciParam stSpeciParam;

  // Tags 2 to 9, bit masks that go both ways: the member offers, the server chooses.
  CBIBuffer bufVP8Enc;
  CBIBuffer bufH264Enc;
  CBIBuffer bufVP8Dec;
  CBIBuffer bufH264Dec;
  CBIBuffer bufStereoEnc;
  CBIBuffer bufMonoEnc;
  CBIBuffer bufStereoDec;
  CBIBuffer bufMonoDec;

  // Only sent.
  uint8_t cAudioCap = 0;  // tag 10, EAOF_AUDIOCAP
  std::string strText;    // tag 12, EAOF_TEXT; UTF-8

  // Only received.
  CBIBuffer bufQosParam;          // tag 11
  CBIBuffer bufAudioFec;          // tag 13: loss, RECN and RECM, a byte each
  uint32_t dwAudioDuration = 0;   // tag 14: of a frame, ms
  uint8_t cAudioSwitches = 0;     // tag 15, EAOF_AUDIOSWITCHES: from bit 0 up aec, agc, ns, DTX, VAD, loss feedback
  CBIBuffer bufUDTParam;          // tag 18
  CBIBuffer bufSubVideoQosParam;  // tag 19
  CBIBuffer bufSubMediaQosParam;  // tag 20
  uint8_t byFlag21 = 0;           // not 0: the video encoder is to start afresh
  uint8_t byFlag22 = 0;           // the second stream's double-track value
  CBIBuffer bufUDTQosParam;       // tag 25, EAOF_UDTQOSPARAM

  bool Has(EAbilityOptionFlag item) const { return (dwFlags & item) != 0; }

  bool operator==(const tagZorAbilityOption&) const = default;
};

// The server's answer to an ability option sent in protobuf form.
struct tagAbilityOptionRes {
  std::optional<uint32_t> videoLimitRes;

  bool operator==(const tagAbilityOptionRes&) const = default;
};

}  // namespace veltro
