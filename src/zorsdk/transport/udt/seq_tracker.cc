/*
 * Turns played 16-bit numbers into offsets from a moving base, so that counting works across the
 * wrap. Add raises the highest offset, records skipped ranges as holes and lets late numbers fill
 * them; Roll hands out the counts and moves the base up to the highest number.
 */
#include "zorsdk/transport/udt/seq_tracker.h"

#include <utility>

namespace veltro {
namespace {

constexpr uint16_t kStragglerOffset = 65336;  // above it, a number lies just before the base
constexpr uint16_t kRestartOffset = 2000;     // above it, a jump is a new run rather than loss

}  // namespace

void tagRecvSeqTracker::Add(uint16_t seq) {
  // One before the first number, which thus gets offset 1 and counts as expected.
  if (!base_) base_ = seq - 1;
  uint16_t offset = seq - *base_;
  // With base 100, number 90 has offset 65526 and is ignored.
  if (offset > kStragglerOffset) return;
  if (offset > kRestartOffset) {
    Roll();
    base_ = seq - 1;
    offset = 1;
  }

  if (offset < highest_) {
    if (FillHole(offset)) ++received_;
    return;
  }
  // After offset 3, offset 7 records the hole [4, 7).
  if (offset > highest_ + 1) holes_[highest_ + 1] = offset;
  highest_ = offset;
  ++received_;
}

tagRecvSeqTracker::Counts tagRecvSeqTracker::Roll() {
  const Counts counts{.expected = std::exchange(highest_, 0),
                      .received = std::exchange(received_, 0),
                      .holes = static_cast<uint32_t>(holes_.size())};
  holes_.clear();
  if (base_) *base_ += counts.expected;
  return counts;
}

bool tagRecvSeqTracker::FillHole(uint16_t offset) {
  auto hole = holes_.upper_bound(offset);
  if (hole == holes_.begin()) return false;
  const auto [start, end] = *--hole;
  if (offset >= end) return false;

  // A number inside a hole splits it: 5 in [4, 7) leaves [4, 5) and [6, 7). The insertion leaves
  // the iterator valid.
  if (offset + 1 < end) holes_[offset + 1] = end;
  if (offset == start) {
    holes_.erase(hole);
  } else {
    hole->second = offset;
  }
  return true;
}

}  // namespace veltro
