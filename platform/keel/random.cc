#include "keel/random.h"

#include <random>
#include <type_traits>

namespace veltro {

// The C library records a thread-local's destructor at its first use, and ends the process when it has no memory for
// the record; this one needs none.
static_assert(std::is_trivially_destructible_v<std::minstd_rand>);

uint32_t kl_rand() {
  thread_local std::minstd_rand generator(std::random_device{}());
  return static_cast<uint32_t>(generator());
}

}  // namespace veltro
