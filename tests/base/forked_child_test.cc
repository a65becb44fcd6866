#include "base/forked_child.h"

#include <gmock/gmock.h>

#include <regex>
#include <sstream>

#include "tests/support/captured_log.h"
#include "tests/support/forked_child.h"

namespace veltro {
namespace {

// How many of `log`'s refusals name `call`, by the process of each.
std::map<std::string, int> RefusalsOf(const std::string& log, const std::string& call) {
  const std::regex refusal(" \\| thread:([0-9]+) .* \\| " + call +
                           "\\. ERROR\\. This process was forked from one that had called the library");
  std::map<std::string, int> refusals;
  std::istringstream lines(log);
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, match, refusal)) ++refusals[match[1]];
  }
  return refusals;
}

// A forked child that keeps calling is refused each time, and told once for each call, in a log that it shares with
// its parent; a child of its own is told again.
TEST(ForkedChild, IsToldOnceOfEachCallThatItIsRefused) {
  if (test::kForks == 0) GTEST_SKIP() << test::kWhyNoForks;
  const test::CapturedLog log;
  ASSERT_FALSE(RefusedInForkedChild("Parent"));
  const test::ForkedChild child = test::ForkAndExit([&] {
    for (int i = 0; i < 10'000; ++i) {
      if (!RefusedInForkedChild("RunPendingCalls")) return 1;
    }
    for (int i = 0; i < 3; ++i) {
      if (!RefusedInForkedChild("SetConfigServerUrl")) return 2;
    }
    const test::ForkedChild grandchild = test::ForkAndExit(
        [] { return RefusedInForkedChild("RunPendingCalls") && RefusedInForkedChild("RunPendingCalls") ? 0 : 1; });
    return grandchild.status == 0 ? 0 : 3;
  });
  ASSERT_EQ(child.status, 0);
  const std::string text = log.Read();
  const std::map<std::string, int> run = RefusalsOf(text, "RunPendingCalls");
  EXPECT_EQ(run.size(), 2u) << "the child's and the grandchild's";
  EXPECT_EQ(run.count(std::to_string(child.pid)) ? run.at(std::to_string(child.pid)) : 0, 1);
  for (const auto& [process, count] : run) EXPECT_EQ(count, 1) << process;
  EXPECT_THAT(RefusalsOf(text, "SetConfigServerUrl"),
              testing::ElementsAre(testing::Pair(std::to_string(child.pid), 1)));
  EXPECT_THAT(RefusalsOf(text, "Parent"), testing::IsEmpty());
}

}  // namespace
}  // namespace veltro
