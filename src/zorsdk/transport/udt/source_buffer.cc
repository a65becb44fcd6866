/*
 * Holds one source's packets in the order of their numbers until their age reaches a target delay
 * that adapts to the network. Add measures each packet's delay, moves the target and then refuses
 * what is already too late. PlayDue releases packets from the front and reports their numbers to
 * the tracker, while FindMissing looks for gaps between those still waiting.
 */
#include "zorsdk/transport/udt/source_buffer.h"

#include <algorithm>
#include <utility>

namespace veltro {
namespace {

// Times in milliseconds.
constexpr int64_t kMinTargetDrop = 500;  // playout jumps when the target falls, so it falls rarely
constexpr uint32_t kAdaptationPeriod = 1000;
constexpr int64_t kMarginHeadroom = 300;
constexpr int64_t kMarginRise = 50;
constexpr int64_t kMarginFall = 5;
constexpr uint32_t kStablePeriods = 30;  // after so many without change, the worst delay begins to be forgotten
constexpr int64_t kMinSpread = 200;
constexpr int64_t kSpreadDecay = 50;
constexpr int64_t kResendSlack = 100;

constexpr size_t kEnoughMissing = 10;  // no further gap is looked at once so many numbers are listed

}  // namespace

tagUinDataBuf::tagUinDataBuf(uint32_t first_timestamp, uint32_t margin, uint32_t now)
    : clock_offset_(now - first_timestamp),
      margin_(margin),
      target_(margin),
      last_adaptation_(now),
      last_arrival_(now) {}

bool tagUinDataBuf::Add(uint32_t seq, uint32_t timestamp, UDTRecvData data, uint32_t delay_limit, uint32_t now) {
  // Negative if the packet travelled faster than the source's first one, whose own delay is 0.
  const int64_t delay = Age(timestamp, now);
  UpdateTarget(delay);
  if (now - last_adaptation_ > kAdaptationPeriod) {
    last_adaptation_ = now;
    AdaptMargin(delay_limit);
  }
  if (delay > target_) return false;

  const size_t waiting = packets_.size();
  packets_.try_emplace(packets_.end(), seq, tagDataPacket{timestamp, now, std::move(data)});
  // The hinted try_emplace does not tell whether it inserted, so the size does. A duplicate leaves
  // the first copy in place.
  if (packets_.size() == waiting) return false;
  // Reached only by accepted packets, so late ones and duplicates do not keep an idle source
  // alive.
  last_arrival_ = now;
  return true;
}

void tagUinDataBuf::UpdateTarget(int64_t delay) {
  min_delay_ = std::min(min_delay_, delay);
  max_delay_ = std::max(max_delay_, delay);
  const int64_t wanted = min_delay_ + margin_;
  // Rises at once but falls only by 500 or more: from 2000, a wanted 1600 changes nothing and 1500
  // is taken.
  if (wanted > target_ || target_ - wanted >= kMinTargetDrop) target_ = wanted;
}

void tagUinDataBuf::AdaptMargin(uint32_t delay_limit) {
  const int64_t spread = max_delay_ - min_delay_;
  const int64_t wanted = std::min<int64_t>(spread + kMarginHeadroom, delay_limit);
  if (wanted != margin_) {
    // Rises by up to 50 a step and falls by up to 5, so a margin of 2000 with 400 wanted becomes
    // 1995.
    margin_ = std::clamp(wanted, margin_ - kMarginFall, margin_ + kMarginRise);
    stable_count_ = 0;
  } else if (++stable_count_ > kStablePeriods && spread > kMinSpread) {
    stable_count_ = 0;
    // A lower maximum narrows the spread, so the next adaptation can reduce the margin; otherwise
    // one old spike would hold it up for good.
    max_delay_ -= kSpreadDecay;
  }
}

void tagUinDataBuf::PlayDue(uint32_t now, std::vector<UDTRecvData>& due) {
  for (auto it = packets_.begin(); it != packets_.end() && Age(it->second.timestamp, now) >= target_;) {
    // The tracker counts in 16 bits, so the upper half of the number is dropped.
    tracker_.Add(static_cast<uint16_t>(it->first));
    due.push_back(std::move(it->second.data));
    it = packets_.erase(it);
  }
}

std::vector<uint32_t> tagUinDataBuf::FindMissing(uint32_t gap_wait, uint32_t rtt, size_t limit, uint32_t now) const {
  std::vector<uint32_t> missing;
  if (packets_.empty()) return missing;

  for (auto before = packets_.begin(), after = std::next(before);
       after != packets_.end() && missing.size() < kEnoughMissing; before = after++) {
    // A gap shows only once both neighbours are here, so its age is that of the later arrival.
    const uint32_t gap_age = std::min(now - before->second.arrival, now - after->second.arrival);
    // The later neighbour's age stands in for that of the missing packets. With a target of 2000
    // and a round trip of 200, it must be below 1700.
    const bool in_time = Age(after->second.timestamp, now) + rtt + kResendSlack < target_;
    if (gap_age <= gap_wait || !in_time) continue;
    for (uint32_t seq = before->first + 1; seq != after->first && missing.size() < limit; ++seq) missing.push_back(seq);
  }
  return missing;
}

}  // namespace veltro
