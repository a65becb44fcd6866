#pragma once

#include <bitset>
#include <cstdint>
#include <optional>

#include "avox/block.h"
#include "avox/rate_meter.h"

namespace veltro::avox {

// Follows the blocks of one incoming stream: places them, weeds out repeats, notices when the stream has become
// another one, and counts. The owner locks.
class BlockTracker {
 public:
  struct Place {
    int64_t sequence = 0;    // does not wrap
    bool restarted = false;  // what came before has nothing to do with this block
  };

  struct Counters {
    uint32_t received = 0;
    uint32_t lost = 0;
    uint32_t loss_runs = 0;
  };

  // Nothing for a block that was seen before, or is too old to tell.
  std::optional<Place> Track(const Block& block, Millis now);

  const Counters& counters() const { return counters_; }
  void ResetCounters() { counters_ = {}; }

  Millis jitter() const { return Millis(static_cast<int64_t>(jitter_)); }
  uint32_t Kbps(Millis now) const { return bytes_.Kbps(now); }
  // Of the last two seconds, in 0.01 %.
  float RecentLoss(Millis now) const;

 private:
  static constexpr int kWindow = 1024;

  void Advance(int step, const BlockHeader& header, Millis now);

  std::optional<uint32_t> source_;
  int64_t highest_ = 0;
  std::bitset<kWindow> seen_;  // bit n: the block n before the highest
  Millis last_progress_{};
  uint16_t last_timestamp_ = 0;
  float jitter_ = 0;  // ms
  Counters counters_;
  RateMeter bytes_;
  RateMeter expected_;
  RateMeter arrived_;
};

}  // namespace veltro::avox
