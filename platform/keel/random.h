#pragma once

#include <cstdint>

namespace veltro {

// A random number below 2^31; not for secrets. Any thread.
uint32_t kl_rand();

}  // namespace veltro
