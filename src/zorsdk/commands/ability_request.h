// The request of the commands that carry the member's abilities: entering a room, accepting one, a change of ability.
#pragma once

#include <cstdint>

#include "zorsdk/records/ability_option.h"
#include "zorsdk/transport/cs_command.h"

namespace veltro {

struct tagAbilityRequest : tagCsCmdDataSend {
  tagZorAbilityOption stAbilityOption;
  uint32_t dwReserved = 0;  // in binary form only
};

// The binary form: the ability block, with no length before it, and the reserved word.
bool WriteAbilityRequest(const tagAbilityRequest& request, CBIPack& pack);

}  // namespace veltro
