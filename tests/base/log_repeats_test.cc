#include "base/log_repeats.h"

#include <gmock/gmock.h>

#include <optional>
#include <sstream>
#include <vector>

#include "tests/support/captured_log.h"
#include "tests/support/failing_allocations.h"

namespace veltro {
namespace {

std::vector<uint64_t> ToldOf(LogRepeats& repeats, uint64_t key, int times) {
  std::vector<uint64_t> told;
  for (int i = 0; i < times; ++i) {
    if (const uint64_t count = repeats.Count(key)) told.push_back(count);
  }
  return told;
}

TEST(LogRepeatsTest, TellsTheFirstTimeOfEachKeyAndThenEachPowerOfTen) {
  LogRepeats repeats;
  EXPECT_EQ(ToldOf(repeats, 7, 25'000), (std::vector<uint64_t>{1, 10, 100, 1000, 10'000}));
  EXPECT_EQ(ToldOf(repeats, 8, 10), (std::vector<uint64_t>{1, 10}));
  EXPECT_EQ(ToldOf(repeats, 7, 75'000), (std::vector<uint64_t>{100'000}));
  EXPECT_EQ(LogRepeats::Times(1), "");
  EXPECT_EQ(LogRepeats::Times(100), " (100 times)");
}

// A key that finds no memory for its count is not told, and neither throws nor takes a count from the others.
TEST(LogRepeatsTest, AKeyWithoutMemoryForItsCountIsNotTold) {
  if (test::kWhyNoFailingAllocations) GTEST_SKIP() << test::kWhyNoFailingAllocations;
  LogRepeats repeats;
  ASSERT_EQ(repeats.Count(1), 1u);
  uint64_t told[3] = {};
  std::optional<LogRepeats::TimesText> times;
  {
    const test::AllocationsFailAfter none(0);
    told[0] = repeats.Count(2);
    told[1] = repeats.CountState(3, 4);
    for (int i = 0; i < 9; ++i) told[2] = repeats.Count(1);
    times.emplace(LogRepeats::Times(1'000'000));
  }
  EXPECT_EQ(told[0], 0u);
  EXPECT_EQ(told[1], 0u);
  EXPECT_EQ(told[2], 10u) << "a key counted before is counted on";
  EXPECT_EQ(*times, " (1000000 times)");
  EXPECT_EQ(repeats.Count(2), 1u);
  EXPECT_EQ(repeats.CountState(3, 4), 1u);
}

TEST(LogRepeatsTest, KeysBeyondItsBoundShareOneCount) {
  LogRepeats repeats;
  size_t told = 0;
  for (uint64_t key = 0; key < 10 * LogRepeats::kMaxKeys; ++key) told += repeats.Count(key) != 0;
  // Each key of the bound once, then the shared count's 1, 10, 100 and 1000... of the 9 * kMaxKeys + 1 beyond.
  EXPECT_EQ(told, LogRepeats::kMaxKeys - 1 + 5);
  EXPECT_EQ(repeats.Count(3), 0u) << "a key already counted is counted on";
}

// The line's arguments are evaluated only where it is told.
TEST(LogRepeatsTest, ALineThatIsToldAgainSaysHowManyTimes) {
  const test::CapturedLog log;
  LogRepeats repeats;
  int evaluated = 0;
  for (int i = 0; i < 20; ++i) VELTRO_LOG_REPEATED(repeats, 5, kLogError, "Test", "pushed, %d", ++evaluated);
  for (int i = 0; i < 20; ++i) VELTRO_LOG_REPEATED(repeats, 6, kLogTrace, "Test", "ordered");
  EXPECT_EQ(evaluated, 2);
  std::vector<std::string> told;
  std::istringstream lines(log.Read());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("| Test ") != std::string::npos)
      told.push_back(line.substr(line.find(" | ") + 3, 1) + line.substr(line.rfind(" | ")));
  }
  EXPECT_THAT(
      told, testing::ElementsAre("F | pushed, 1", "F | pushed, 2 (10 times)", "E | ordered", "E | ordered (10 times)"));
}

// Each set of values is counted on its own, a C string by its text and not by where it lies.
TEST(LogRepeatsTest, ALineKeyedByItsValuesIsToldOnceForEachSet) {
  const test::CapturedLog log;
  LogRepeats repeats;
  for (int i = 0; i < 10; ++i) {
    for (const std::string name : {"StereoEnc", "MonoEnc"}) {
      VELTRO_LOG_EACH_VALUE(repeats, kLogTrace, "Test", "set %s %d", name.c_str(), i % 2);
    }
  }
  VELTRO_LOG_EACH_VALUE(repeats, kLogTrace, "Test", "other %s %d", "StereoEnc", 0);
  std::vector<std::string> told;
  std::istringstream lines(log.Read());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("| Test ") != std::string::npos) told.push_back(line.substr(line.rfind(" | ") + 3));
  }
  EXPECT_THAT(told, testing::ElementsAre("set StereoEnc 0", "set MonoEnc 0", "set StereoEnc 1", "set MonoEnc 1",
                                         "other StereoEnc 0"));
}

// A line that tells what is in force is told whenever it differs from the last one told at its place, so a state that
// comes back is told again; only a repeat of the same state is counted. Each place keeps its own.
TEST(LogRepeatsTest, ALineThatTellsAStateIsToldAtEachChangeAndItsRepeatsAreCounted) {
  const test::CapturedLog log;
  LogRepeats repeats;
  const auto push = [&](int bitrate) { VELTRO_LOG_STATE(repeats, kLogTrace, "Test", "Bitrate:%d", bitrate); };
  const auto other = [&](int bitrate) { VELTRO_LOG_STATE(repeats, kLogTrace, "Test", "Other:%d", bitrate); };
  for (const int bitrate : {32000, 64000, 32000}) push(bitrate);
  other(32000);
  for (int i = 0; i < 12; ++i) push(32000);
  push(64000);
  std::vector<std::string> told;
  std::istringstream lines(log.Read());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("| Test ") != std::string::npos) told.push_back(line.substr(line.rfind(" | ") + 3));
  }
  EXPECT_THAT(told, testing::ElementsAre("Bitrate:32000", "Bitrate:64000", "Bitrate:32000", "Other:32000",
                                         "Bitrate:32000 (10 times)", "Bitrate:64000"));
}

}  // namespace
}  // namespace veltro
