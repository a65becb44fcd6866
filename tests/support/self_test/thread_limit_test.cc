#include "tests/support/thread_limit.h"

#include <gtest/gtest.h>

namespace veltro::test {
namespace {

// Each process and limit has its own user, whatever the process id up to the largest that Linux gives.
TEST(ThreadLimit, EachProcessAndLimitHasAUserOfItsOwn) {
  struct Case {
    pid_t process;
    int limit;
    uid_t user;
  };
  constexpr Case kCases[] = {
      {1, 0, 2'000'000'128u},
      {1'152'216, 127, 2'147'483'775u},  // the first past what an int holds
      {4'194'304, 127, 2'536'871'039u},  // the largest pid_max
  };
  for (const Case& c : kCases) EXPECT_EQ(UnusedUser(c.limit, c.process), c.user) << c.process << " " << c.limit;
  static_assert(UnusedUser(127, 4'194'304) == 2'536'871'039u);  // an overflow does not compile
}

}  // namespace
}  // namespace veltro::test
