/*
 * Lowers the soft descriptor limit to just above the highest open descriptor, fills the free
 * numbers below it with /dev/null, then grants the spare ones. Destruction undoes both steps.
 */
#include "tests/support/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace veltro::test {

DescriptorsUsedUp::DescriptorsUsedUp(int spare) {
  int highest = STDERR_FILENO;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  soft_limit_ = limit.rlim_cur;
  // The limit is one past the highest number allowed: with 9 the highest open, it becomes 10.
  limit.rlim_cur = highest + 1;
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  for (int filler; (filler = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(filler);
  // Raised only once the filling is over, or the fillers would take the spare ones too.
  limit.rlim_cur += spare;
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

DescriptorsUsedUp::~DescriptorsUsedUp() {
  for (const int filler : fillers_) close(filler);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = soft_limit_;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace veltro::test
