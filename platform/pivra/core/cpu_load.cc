#include "pivra/core/cpu_load.h"

#include <time.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>

#include "keel/immortal.h"
#include "keel/sync.h"

namespace veltro::pivra {
namespace {

constexpr double kFullLoad = 10000;

// Two running totals in the same unit.
struct Times {
  double busy = 0;
  double available = 0;
};

uint16_t LoadSince(kl::Guarded<Times>& previous, const Times& now) {
  const Times then = previous.Exchange(now);
  if (then.available == 0 || now.available <= then.available) return 0;
  const double share = (now.busy - then.busy) / (now.available - then.available);
  return static_cast<uint16_t>(std::clamp(share, 0.0, 1.0) * kFullLoad);
}

double Seconds(clockid_t clock) {
  timespec time{};
  clock_gettime(clock, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

}  // namespace

uint16_t ProcessCpuLoad() {
  static kl::Immortal<kl::Guarded<Times>> previous;
  static const unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
  return LoadSince(*previous, {Seconds(CLOCK_PROCESS_CPUTIME_ID), Seconds(CLOCK_MONOTONIC) * processors});
}

uint16_t MachineCpuLoad() {
  static kl::Immortal<kl::Guarded<Times>> previous;
  enum { kIdle = 3, kWaitingForInput = 4, kColumns = 8 };

  std::ifstream figures("/proc/stat");
  std::string label;
  double ticks[kColumns] = {};
  figures >> label;
  for (double& column : ticks) figures >> column;
  const double all = std::accumulate(std::begin(ticks), std::end(ticks), 0.0);
  return LoadSince(*previous, {all - ticks[kIdle] - ticks[kWaitingForInput], all});
}

}  // namespace veltro::pivra
