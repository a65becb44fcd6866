/*
 * Turns the 16-bit sequence numbers of one stream into a count that does not wrap, and refuses
 * blocks already placed. Track measures a block against the highest so far: one ahead moves the
 * window, the loss count and the jitter on through Advance, while one behind can only fill a gap
 * in the window.
 */
#include "avox/block_tracker.h"

namespace veltro::avox {
namespace {

// After this long without progress a sequence number says nothing: the server may not have been passing the stream on,
// or a stray block has pushed the count ahead.
constexpr Millis kMemory{1000};

constexpr float kJitterGain = 1.0f / 16;

}  // namespace

std::optional<BlockTracker::Place> BlockTracker::Track(const Block& block, Millis now) {
  const BlockHeader& header = block.header;
  const bool same_source = source_ == header.source;
  if (!same_source) *this = {};

  // The difference is taken modulo 65536 and read as signed, so that a wrap is a small step: from
  // 65535 to 2 is 3.
  int step = static_cast<int16_t>(header.sequence - static_cast<uint16_t>(highest_));
  const bool restarted = !same_source || step >= kWindow || (step != 1 && now - last_progress_ > kMemory);
  if (restarted) {
    source_ = header.source;
    // One below this block, so that the step of 1 lands on it. Counters and jitter outlive a
    // restart within the same source.
    highest_ = int64_t{header.sequence} - 1;
    seen_.reset();
    last_progress_ = now;
    last_timestamp_ = header.timestamp;
    step = 1;
  }

  const Place place{.sequence = highest_ + step, .restarted = restarted};
  if (step > 0) {
    Advance(step, header, now);
  } else {
    const auto age = static_cast<size_t>(-step);
    if (age >= kWindow || seen_[age]) return std::nullopt;
    seen_.set(age);
    // Takes back the loss counted when the stream stepped over this block. The count may be 0 if
    // it was reset since, or if the block precedes the first one tracked.
    if (counters_.lost > 0) --counters_.lost;
  }
  ++counters_.received;
  arrived_.Add(1, now);
  bytes_.Add(block.size(), now);
  return place;
}

void BlockTracker::Advance(int step, const BlockHeader& header, Millis now) {
  highest_ += step;
  seen_ <<= static_cast<size_t>(step);
  seen_.set(0);
  expected_.Add(static_cast<uint64_t>(step), now);
  if (step > 1) {
    counters_.lost += static_cast<uint32_t>(step - 1);
    ++counters_.loss_runs;
  }

  // Interarrival jitter, as RTP has it, taken once a frame.
  const Millis sent_apart{static_cast<int16_t>(header.timestamp - last_timestamp_)};
  const Millis arrived_apart = now - last_progress_;
  if (sent_apart != Millis::zero() && arrived_apart <= kMemory) {
    const Millis deviation = std::min(std::chrono::abs(arrived_apart - sent_apart), kMemory);
    jitter_ += (static_cast<float>(deviation.count()) - jitter_) * kJitterGain;
  }
  last_timestamp_ = header.timestamp;
  last_progress_ = now;
}

float BlockTracker::RecentLoss(Millis now) const {
  const uint32_t expected = expected_.PerSecond(now);
  const uint32_t arrived = arrived_.PerSecond(now);
  // Late blocks add to the arrived but not to the expected, so the arrived can be more, and the
  // unsigned difference would wrap. 100 expected and 95 arrived give 500, which is 5 %.
  return expected > arrived ? 10000.0f * static_cast<float>(expected - arrived) / static_cast<float>(expected) : 0;
}

}  // namespace veltro::avox
