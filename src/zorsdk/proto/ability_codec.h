#pragma once

#include "base/codec.h"
#include "zorsdk/records/ability_option.h"

namespace veltro::ZorRoomLogic::CmdCodec {

// The binary form of an ability option: a u16 count, then items of u16 tag, u16 length and value. The two directions
// have different items, and only the masks go both ways. Any thread may call it.
class CZorAbilityCodec final : public CBICmdCodecBase<tagZorAbilityOption, tagZorAbilityOption> {
 public:
  // Appends the block to `pack`, which is how the enter, accept and change-ability bodies carry it. False when a value
  // is too long for an item.
  bool EncodeBody(const tagZorAbilityOption& option, CBIPack& pack) const override;

 private:
  // Takes the whole items and ignores the rest; it never refuses a block.
  bool DecodeBody(CBIPackReader& reader, tagZorAbilityOption& option, const tagZorAbilityOption*) const override;
};

}  // namespace veltro::ZorRoomLogic::CmdCodec
