#pragma once

#include <chrono>
#include <cstdint>

namespace veltro {

using namespace std::chrono_literals;

namespace kl {

using Milliseconds = std::chrono::milliseconds;

// The library's one monotonic clock. Tests can stop and advance it (keel/clock_control.h). Any thread.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  static constexpr bool is_steady = true;

  static time_point now();
};

using TimePoint = Clock::time_point;

// Calendar time; it moves along when the clock is advanced.
std::chrono::system_clock::time_point WallClock();

}  // namespace kl

// The clock in milliseconds. It wraps and does not start near 0: compare ticks by their unsigned difference.
uint32_t kl_gettickcount();

}  // namespace veltro
