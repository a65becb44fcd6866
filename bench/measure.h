#pragma once

// What the benchmarks share: the clocks, and a figure printed beside its bar.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <string_view>

namespace veltro::bench {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;  // the same in every process

inline double InMilliseconds(Seconds time) { return 1000 * time.count(); }

inline Seconds ProcessorTime(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec time{};
  clock_gettime(clock, &time);
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// The processor time that passes on `clock` during the work.
template <class Work>
Seconds ProcessorTimeOf(Work work, clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  const Seconds before = ProcessorTime(clock);
  work();
  benchmark::ClobberMemory();
  return ProcessorTime(clock) - before;
}

struct Figure {
  std::string_view name;
  double value;
  double bar;  // the most it should be
};

// How a cost has grown since the smallest case of a series. The bar is how the scale has.
class Growth {
 public:
  Figure Of(Seconds cost, double scale) {
    if (scale <= least_scale_) {
      least_scale_ = scale;
      its_cost_ = cost;
    }
    return {"growth", cost / its_cost_, scale / least_scale_};
  }

 private:
  double least_scale_ = HUGE_VAL;
  Seconds its_cost_{};
};

// A miss is shown and is no error, because a busy machine can cause one.
inline void Judge(benchmark::State& state, std::initializer_list<Figure> figures, std::string_view subject = {}) {
  std::ostringstream label;
  label << std::setprecision(3) << subject;
  for (const auto& [name, value, bar] : figures) {
    if (label.tellp() > 0) label << ' ';
    label << '[' << name << ' ' << value << (value <= bar ? " <= " : " MISSES ") << bar << ']';
  }
  state.SetLabel(label.str());
}

}  // namespace veltro::bench
