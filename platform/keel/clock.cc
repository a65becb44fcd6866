#include "keel/clock.h"

#include <atomic>

#include "keel/clock_control.h"

namespace veltro {
namespace {

using Duration = kl::Clock::duration;

// A tick of 0 often stands for "never", which must look long ago. The clock counts from its first use, so that however
// long the machine has been up, the 32-bit ticks begin a day in and wrap only after seven weeks.
constexpr Duration kHeadStart = 24h;

std::atomic<Duration> g_advanced{};
std::atomic<Duration> g_frozen_at{};  // zero while the clock runs

Duration RealTime() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return kHeadStart + (std::chrono::steady_clock::now() - start);
}

}  // namespace

kl::TimePoint kl::Clock::now() {
  const Duration frozen_at = g_frozen_at;
  return TimePoint(g_advanced.load() + (frozen_at == Duration::zero() ? RealTime() : frozen_at));
}

std::chrono::system_clock::time_point kl::WallClock() { return std::chrono::system_clock::now() + g_advanced.load(); }

void kl::FreezeClock(bool frozen) { g_frozen_at = frozen ? RealTime() : Duration::zero(); }

void kl::AdvanceClock(Clock::duration amount) {
  Duration seen = g_advanced;
  while (!g_advanced.compare_exchange_weak(seen, seen + amount)) {
  }
}

uint32_t kl_gettickcount() { return static_cast<uint32_t>(kl::Clock::now().time_since_epoch() / 1ms); }

}  // namespace veltro
