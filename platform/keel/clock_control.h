#pragma once

#include "keel/clock.h"

// The handles by which tests drive the clock.
namespace veltro::kl {

// While frozen the clock moves only when it is advanced. Thawing catches up with real time.
void FreezeClock(bool frozen);

// Moves the clock without telling the tasks; SettleTasks does that.
void AdvanceClock(Clock::duration amount);

// Returns once every running task has run the calls it had queued and the timers that are due.
void SettleTasks();

}  // namespace veltro::kl
