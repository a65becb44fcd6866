#pragma once

#include "avox/client_ability.h"

namespace veltro::avox {

// What this engine can do, and on what machine. Worked out once.
const tagClientAbility& ProbeAbility();

}  // namespace veltro::avox
