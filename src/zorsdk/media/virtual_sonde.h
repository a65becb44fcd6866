#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "keel/timer.h"

namespace veltro {

// Stands in for a listener: while it runs, it pulls a block of sound from a source every 20 ms, on a thread of its own,
// and drops it. Any thread. Stop and the destructor wait for a pull under way, so hold no lock that the pull takes.
class CZorVirtualSonde {
 public:
  static constexpr size_t kBufferSize = 4096;
  using Buffer = std::span<uint8_t, kBufferSize>;
  using Pull = std::function<void(Buffer buffer)>;

  explicit CZorVirtualSonde(Pull pull);

  void Start();
  void Stop();

 private:
  CKLTimer timer_;
};

}  // namespace veltro
