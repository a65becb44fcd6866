/*
 * Writes the ability block and then the reserved word; if the block cannot be encoded, the word is
 * not added.
 */
#include "zorsdk/commands/ability_request.h"

#include "zorsdk/proto/ability_codec.h"

namespace veltro {

bool WriteAbilityRequest(const tagAbilityRequest& request, CBIPack& pack) {
  if (!ZorRoomLogic::CmdCodec::CZorAbilityCodec().EncodeBody(request.stAbilityOption, pack)) return false;
  pack.Adduint32(request.dwReserved);
  return true;
}

}  // namespace veltro
