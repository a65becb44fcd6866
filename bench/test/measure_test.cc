/*
 * Checks the growth figure by itself, then the way of the bars from a run's label to the closing
 * account. The account tests register benchmarks as they go, run them through a BarReporter that
 * writes to a string, and look for the exact text in it. Registrations outlast the test that made
 * them, so each test keeps to a name prefix of its own, and Account runs that prefix alone.
 */
#include "bench/measure.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veltro::bench {
namespace {

TEST(Growth, TheSmallestCaseIsTheBaseAndNoBar) {
  Growth growth;
  const Figure base = growth.Of(Seconds(2), 100);
  EXPECT_FALSE(base.is_bar);
  EXPECT_EQ(base.value, 1);

  // Cost 30 / 2 = 15 against scale 1000 / 100 = 10. Of only states the figure and its bar; whether
  // it is a miss is for Judge to say.
  const Figure grown = growth.Of(Seconds(30), 1000);
  EXPECT_TRUE(grown.is_bar);
  EXPECT_EQ(grown.value, 15);
  EXPECT_EQ(grown.bar, 10);
}

// Runs the benchmarks whose names begin with `prefix` through the closing account, and returns what it printed.
std::string Account(const std::string& prefix) {
  std::ostringstream out;
  std::ostringstream errors;
  BarReporter reporter;
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&errors);
  benchmark::RunSpecifiedBenchmarks(&reporter, "^" + prefix);
  return out.str();
}

// A series of three, like the rooms of growing size: the base shows its growth and is not counted among the bars met.
TEST(BarReporter, CountsTheBarsMetAndMissedButNotTheBase) {
  for (const auto& [scale, cost] : {std::pair{1.0, 1.0}, {4.0, 3.0}, {8.0, 9.0}}) {
    benchmark::RegisterBenchmark(("series/" + std::to_string(static_cast<int>(scale))).c_str(),
                                 [scale, cost](benchmark::State& state) {
                                   // The three registrations have one closure type and so share
                                   // this one Growth. The smallest scale must run first to become
                                   // the base.
                                   static Growth growth;
                                   for (auto _ : state) {
                                   }
                                   Judge(state, {growth.Of(Seconds(cost), scale)});
                                 })
        ->Iterations(1);
  }
  const std::string account = Account("series/");
  EXPECT_NE(account.find("[growth 1, the base]"), std::string::npos) << account;
  EXPECT_NE(account.find("[growth 3 <= 4]"), std::string::npos) << account;
  EXPECT_NE(account.find("[growth 9 MISSES 8]"), std::string::npos) << account;
  EXPECT_NE(account.find("bars met: 1; runs that missed a bar: 1; runs that failed: 0\n"), std::string::npos)
      << account;
}

TEST(BarReporter, CountsEachBarOfARunAndEachFailure) {
  benchmark::RegisterBenchmark("mixed/two bars", [](benchmark::State& state) {
    for (auto _ : state) {
    }
    // 1.1 and 0.2 are within their bars and 60 is over 50, so two bars are met and one run has a
    // miss.
    Judge(state, {{"ratio", 1.1, 1.25}, {"worst_ms", 60, 50}, {"share", 0.2, 0.5}});
  })->Iterations(1);
  benchmark::RegisterBenchmark("mixed/failed", [](benchmark::State& state) {
    for (auto _ : state) {
    }
    state.SkipWithError("a picture was lost");
  })->Iterations(1);
  const std::string account = Account("mixed/");
  EXPECT_NE(account.find("bars met: 2; runs that missed a bar: 1; runs that failed: 1\n"), std::string::npos)
      << account;
  // The library adds /iterations:1 to the name, because the count is fixed.
  EXPECT_NE(account.find("  failed: mixed/failed/iterations:1: a picture was lost\n"), std::string::npos) << account;
}

}  // namespace
}  // namespace veltro::bench
