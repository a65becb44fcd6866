#include "nox/nox_manager.h"

#include "keel/immortal.h"

namespace veltro::nox {

NoxManager& NoxManager::get() {
  static kl::Immortal<NoxManager> manager;
  return *manager;
}

}  // namespace veltro::nox
