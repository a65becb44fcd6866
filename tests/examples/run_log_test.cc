#include "examples/run_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "tests/support/files.h"

namespace veltro {
namespace {

std::string Banner(pid_t process) { return "Start to print log. Process ID[" + std::to_string(process) + "]\n"; }

// The library holds its lines back, but writes the banner that names the process as it opens the log.
TEST(RunLogTest, NamesTheLogByThisProcesssBannerBeforeAnyOtherLineIsOnDisk) {
  const test::TempDir data;
  const std::time_t now = std::time(nullptr);
  char name[32] = "";
  std::strftime(name, sizeof name, "ZOVIDUVI_%Y%m%d.log", std::localtime(&now));
  const std::filesystem::path file = data / name;
  test::WriteFile(file, Banner(getpid()));  // an earlier run's, under the same id
  const RunLog log(data.path());
  EXPECT_EQ(log.path(), std::nullopt);

  test::WriteFile(file, Banner(getpid()) + Banner(getpid() + 1));
  EXPECT_EQ(log.path(), std::nullopt);
  test::WriteFile(file, Banner(getpid()) + Banner(getpid() + 1) + Banner(getpid()));
  EXPECT_EQ(log.path(), file);
  EXPECT_EQ(log.FindError(""), std::nullopt);
}

}  // namespace
}  // namespace veltro
