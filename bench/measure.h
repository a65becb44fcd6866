#pragma once

// What the benchmarks share: the clocks, a figure printed beside its bar, and a closing account of the bars.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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
  // False for a figure that cannot miss, such as the base case's growth over itself: it is shown, not counted.
  bool is_bar = true;
};

// The ratios of one side's cost to another's, one for each round in which both did the same work. The median stands
// for them, because a round that a busy machine slowed on one side only is as likely to raise it as to lower it; the
// quartiles show how far the rounds spread. Where the rounds are many and each is noisy, the ratio of the summed costs
// is the steadier figure: the rounds' noise averages out in the sums.
class Ratios {
 public:
  void Add(Seconds cost, Seconds baseline) {
    sorted_.insert(std::ranges::upper_bound(sorted_, cost / baseline), cost / baseline);
    cost_ += cost;
    baseline_ += baseline;
  }

  size_t count() const { return sorted_.size(); }
  double median() const { return At(0.5); }
  double lower_quartile() const { return At(0.25); }
  double upper_quartile() const { return At(0.75); }
  double of_sums() const { return cost_ / baseline_; }
  Seconds cost() const { return cost_; }
  Seconds baseline() const { return baseline_; }

  // The median, and the quartiles as counters named after it.
  Figure Report(benchmark::State& state, std::string_view name, double bar) const {
    state.counters[std::string(name) + "_q1"] = lower_quartile();
    state.counters[std::string(name) + "_q3"] = upper_quartile();
    return {name, median(), bar};
  }

  // The ratio of the sums, with the median and the quartiles of the rounds' ratios as counters named after it.
  Figure ReportOfSums(benchmark::State& state, std::string_view name, double bar) const {
    state.counters[std::string(name) + "_median"] = median();
    Report(state, name, bar);
    return {name, of_sums(), bar};
  }

 private:
  // Between the two nearest rounds, as a share of the way from the least to the greatest.
  double At(double share) const {
    if (sorted_.empty()) return NAN;
    const double place = share * static_cast<double>(sorted_.size() - 1);
    const size_t below = static_cast<size_t>(place);
    const size_t above = std::min(below + 1, sorted_.size() - 1);
    return sorted_[below] + (place - static_cast<double>(below)) * (sorted_[above] - sorted_[below]);
  }

  std::vector<double> sorted_;
  Seconds cost_{};
  Seconds baseline_{};
};

// How a cost has grown since the smallest case of a series. The bar is how the scale has. The smallest case is the
// base, whose growth of 1 over itself is no bar.
class Growth {
 public:
  Figure Of(Seconds cost, double scale) {
    const bool is_base = scale <= least_scale_;
    if (is_base) {
      least_scale_ = scale;
      its_cost_ = cost;
    }
    return {"growth", cost / its_cost_, scale / least_scale_, !is_base};
  }

 private:
  double least_scale_ = HUGE_VAL;
  Seconds its_cost_{};
};

// A miss is shown and is no error, because a busy machine can cause one.
inline void Judge(benchmark::State& state, std::initializer_list<Figure> figures, std::string_view subject = {}) {
  std::ostringstream label;
  label << std::setprecision(4) << subject;
  for (const auto& [name, value, bar, is_bar] : figures) {
    if (label.tellp() > 0) label << ' ';
    label << '[' << name << ' ' << value;
    if (is_bar) {
      label << (value <= bar ? " <= " : " MISSES ") << bar << ']';
    } else {
      label << ", the base]";
    }
  }
  state.SetLabel(label.str());
}

// Reports the runs as the console does, and closes with how many bars were met, each run that missed one and each run
// that failed, so that a miss cannot hide in a long line.
class BarReporter final : public benchmark::ConsoleReporter {
 public:
  BarReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        failures_.push_back(run.benchmark_name() + ": " + run.error_message);
        continue;
      }
      met_ += Count(run.report_label, " <= ");
      if (Count(run.report_label, " MISSES ") > 0) misses_.push_back(run.benchmark_name() + " " + run.report_label);
    }
  }

  void Finalize() override {
    std::ostream& out = GetOutputStream();
    out << "bars met: " << met_ << "; runs that missed a bar: " << misses_.size()
        << "; runs that failed: " << failures_.size() << '\n';
    for (const std::string& miss : misses_) out << "  missed: " << miss << '\n';
    for (const std::string& failure : failures_) out << "  failed: " << failure << '\n';
  }

  bool any_failed() const { return !failures_.empty(); }

 private:
  static int Count(std::string_view text, std::string_view word) {
    int count = 0;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++count;
    return count;
  }

  int met_ = 0;
  std::vector<std::string> misses_;
  std::vector<std::string> failures_;
};

// The benchmarks' main. A missed bar leaves the status at 0, because a busy machine can cause one; a failed run, which
// measured nothing, makes it 1.
inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BarReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.any_failed() ? 1 : 0;
}

}  // namespace veltro::bench
