#pragma once

#include "keel/clock.h"

namespace veltro::avox {

// A span of time, or a reading of the clock.
using Millis = kl::Milliseconds;

inline Millis Now() { return std::chrono::duration_cast<Millis>(kl::Clock::now().time_since_epoch()); }

}  // namespace veltro::avox
