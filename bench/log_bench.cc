// The log writer's cost for a line of 840 bytes of plain text, against a line of one byte: what its text costs on top
// of the time, the prefix, the lock and the file that every line has.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base/log.h"
#include "bench/measure.h"

namespace veltro::bench {
namespace {

constexpr int kLinesPerRound = 100;  // one write to the file

std::string PlainText(size_t size) {
  const std::string words = "Entering room 1234 as someone, with camera and microphone: state=ready; ";
  std::string text;
  while (text.size() < size) text += words;
  text.resize(size);
  return text;
}

// The two take turns, so that a busy machine slows both alike. The time reported is the long line's.
void LogLongLine(benchmark::State& state) {
  char folder[] = "/tmp/log_bench.XXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  LogWriter::GetInstance()->SetEnable(true, folder);
  const std::string text = PlainText(840);
  Ratios ratios;
  for (auto _ : state) {
    const Seconds long_lines = ProcessorTimeOf([&] {
      for (int i = 0; i < kLinesPerRound; ++i) VELTRO_LOG(kLogTrace, "Bench", "%s", text.c_str());
    });
    state.SetIterationTime(long_lines.count() / kLinesPerRound);
    const Seconds short_lines = ProcessorTimeOf([&] {
      for (int i = 0; i < kLinesPerRound; ++i) VELTRO_LOG(kLogTrace, "Bench", "%s", "x");
    });
    ratios.Add(long_lines, short_lines);
  }
  LogWriter::Destroy();
  std::filesystem::remove_all(folder);
  state.counters["long_line_us"] = 1e6 * ratios.cost().count() / kLinesPerRound / static_cast<double>(ratios.count());
  state.counters["short_line_us"] =
      1e6 * ratios.baseline().count() / kLinesPerRound / static_cast<double>(ratios.count());
  Judge(state, {ratios.ReportOfSums(state, "over_a_short_line", 2.0)}, "840 bytes");
}

BENCHMARK(LogLongLine)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltro::bench

int main(int argc, char** argv) { return veltro::bench::RunBenchmarks(argc, argv); }
