#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "avox/millis.h"

namespace veltro::avox {

// How much was added a second, over the last two seconds. The owner locks.
class RateMeter {
 public:
  void Add(uint64_t amount, Millis now) {
    if (!origin_) origin_ = now;
    const int64_t period = PeriodOf(now);
    Bucket& bucket = buckets_[static_cast<size_t>(period) % buckets_.size()];
    if (bucket.period != period) bucket = {.period = period};
    bucket.amount += amount;
  }

  uint32_t PerSecond(Millis now) const {
    const int64_t current = PeriodOf(now);  // still filling, so left out
    const int64_t periods = std::min(current, kPeriods);
    if (periods <= 0) return 0;
    uint64_t sum = 0;
    for (const Bucket& bucket : buckets_) {
      if (bucket.period < current && bucket.period >= current - periods) sum += bucket.amount;
    }
    const auto span = static_cast<uint64_t>(periods * kPeriod.count());
    return static_cast<uint32_t>((sum * 1000 + span / 2) / span);
  }

  // For a meter of bytes.
  uint32_t Kbps(Millis now) const { return PerSecond(now) / 125; }

 private:
  static constexpr Millis kPeriod{250};
  static constexpr int64_t kPeriods = 8;

  struct Bucket {
    int64_t period = 0;
    uint64_t amount = 0;
  };

  int64_t PeriodOf(Millis now) const { return std::max<int64_t>((now - origin_.value_or(now)) / kPeriod, 0); }

  std::array<Bucket, kPeriods + 1> buckets_{};
  std::optional<Millis> origin_;  // of the first addition
};

}  // namespace veltro::avox
