#include "base/log_repeats.h"

#include <gtest/gtest.h>

#include <vector>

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

TEST(LogRepeatsTest, KeysBeyondItsBoundShareOneCount) {
  LogRepeats repeats;
  size_t told = 0;
  for (uint64_t key = 0; key < 10 * LogRepeats::kMaxKeys; ++key) told += repeats.Count(key) != 0;
  // Each key of the bound once, then the shared count's 1, 10, 100 and 1000... of the 9 * kMaxKeys + 1 beyond.
  EXPECT_EQ(told, LogRepeats::kMaxKeys - 1 + 5);
  EXPECT_EQ(repeats.Count(3), 0u) << "a key already counted is counted on";
}

}  // namespace
}  // namespace veltro
