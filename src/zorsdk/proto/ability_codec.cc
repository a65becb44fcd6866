#include "zorsdk/proto/ability_codec.h"

#include <algorithm>
#include <bit>

namespace veltro::ZorRoomLogic::CmdCodec {
namespace {

using Option = tagZorAbilityOption;

enum Tag : uint16_t {
  kTagEnvType = 1,
  kTagAudioCap = 10,
  kTagText = 12,
  kTagAudioDuration = 14,
  kTagAudioSwitches = 15,
  kTagExtra = 16,
  kTagResetEncode = 21,
  kTagDoubleTrack = 22,
};

// An item whose value is kept byte for byte.
struct BufferItem {
  uint16_t tag;
  CBIBuffer Option::*buffer;
  uint32_t flag = 0;
};

constexpr BufferItem kMasks[] = {
    {2, &Option::bufVP8Enc, EAOF_VP8ENC},       {3, &Option::bufH264Enc, EAOF_H264ENC},
    {4, &Option::bufVP8Dec, EAOF_VP8DEC},       {5, &Option::bufH264Dec, EAOF_H264DEC},
    {6, &Option::bufStereoEnc, EAOF_STEREOENC}, {7, &Option::bufMonoEnc, EAOF_MONOENC},
    {8, &Option::bufStereoDec, EAOF_STEREODEC}, {9, &Option::bufMonoDec, EAOF_MONODEC},
};

constexpr BufferItem kServerBuffers[] = {
    {11, &Option::bufQosParam},         {13, &Option::bufAudioFec},
    {18, &Option::bufUDTParam},         {19, &Option::bufSubVideoQosParam},
    {20, &Option::bufSubMediaQosParam}, {25, &Option::bufUDTQosParam, EAOF_UDTQOSPARAM},
};

bool TakeBuffer(std::span<const BufferItem> items, uint16_t tag, ByteSpan value, Option& option) {
  const auto item = std::ranges::find(items, tag, &BufferItem::tag);
  if (item == items.end()) return false;
  option.dwFlags |= item->flag;
  option.*item->buffer = ToBuffer(value);
  return true;
}

void TakeItem(uint16_t tag, ByteSpan value, Option& option) {
  if (TakeBuffer(kMasks, tag, value, option) || TakeBuffer(kServerBuffers, tag, value, option)) return;

  CBIPackReader reader(value);
  switch (tag) {
    case kTagAudioDuration:
      option.dwAudioDuration = 0;
      reader.Getuint32(option.dwAudioDuration, kLittleEndian);  // servers write this one number the other way round
      break;
    case kTagAudioSwitches:
      option.dwFlags |= EAOF_AUDIOSWITCHES;
      option.cAudioSwitches = 0;
      reader.Getuint8(option.cAudioSwitches);
      break;
    case kTagResetEncode:
      reader.Getuint8(option.byFlag21);
      break;
    case kTagDoubleTrack:
      reader.Getuint8(option.byFlag22);
      break;
  }
}

}  // namespace

bool CZorAbilityCodec::EncodeBody(const Option& option, CBIPack& pack) const {
  const auto add = [&](uint32_t flag, uint16_t tag, ByteSpan value) {
    if (option.dwFlags & flag) pack.AddTLV(tag, value);
  };

  // The protocol counts the flags, also those whose item only a server sends.
  pack.Adduint16(static_cast<uint16_t>(std::popcount(option.dwFlags)));
  add(EAOF_ENVTYPE, kTagEnvType, {&option.stGeneralLimit.cEnvType, 1});
  for (const BufferItem& mask : kMasks) add(mask.flag, mask.tag, option.*mask.buffer);
  add(EAOF_AUDIOCAP, kTagAudioCap, {&option.cAudioCap, 1});
  add(EAOF_TEXT, kTagText, AsBytes(option.strText));
  add(EAOF_EXTRA, kTagExtra, {&option.stGeneralLimit.cExtra, 1});
  return pack.ok();
}

bool CZorAbilityCodec::DecodeBody(CBIPackReader& reader, Option& option, const Option*) const {
  reader.Skip(sizeof(uint16_t));  // the count need not match the items, so the end of the bytes decides
  uint16_t tag = 0;
  ByteSpan value;
  while (reader.GetTLV(tag, value)) TakeItem(tag, value, option);
  return true;
}

}  // namespace veltro::ZorRoomLogic::CmdCodec
