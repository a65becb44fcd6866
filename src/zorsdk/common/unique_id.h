#pragma once

#include <atomic>
#include <cstdint>

namespace veltro {

// A new id for this process, never 0. Any thread.
inline uint32_t GenerateUniqueId() {
  static std::atomic<uint32_t> last = 0;
  uint32_t id = 0;
  while (id == 0) id = ++last;
  return id;
}

}  // namespace veltro
