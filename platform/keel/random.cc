#include "keel/random.h"

#include <random>

namespace veltro {

uint32_t kl_rand() {
  thread_local std::minstd_rand generator(std::random_device{}());
  return static_cast<uint32_t>(generator());
}

}  // namespace veltro
