#include "pivra/core/folder.h"

#include <gmock/gmock.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/support/failing_allocations.h"
#include "tests/support/files.h"

namespace veltro {
namespace {

// The catalogs read their folders on the plug-in's threads: want of memory, wherever it comes as a folder is read, is
// an exception that the thread can survive, and not the end of the host.
TEST(ListFolderTest, WantOfMemoryAsAFolderIsReadIsAnException) {
  if (test::kWhyNoFailingAllocations) GTEST_SKIP() << test::kWhyNoFailingAllocations;
  const test::TempDir folder;
  for (int entry = 0; entry < 20; ++entry) std::ofstream(folder / ("video" + std::to_string(entry)));
  const std::vector<std::filesystem::path> all = pivra::ListFolder(folder.path());
  ASSERT_EQ(all.size(), 20u);
  int failed = 0;
  for (long allowed = 0;; ++allowed) {
    ASSERT_LT(allowed, 1000);
    std::optional<std::vector<std::filesystem::path>> listed;
    try {
      const test::AllocationsFailAfter fail(allowed);
      listed = pivra::ListFolder(folder.path());
    } catch (const std::bad_alloc&) {
      ++failed;
      continue;
    }
    EXPECT_EQ(*listed, all);
    break;
  }
  EXPECT_GT(failed, 20);
}

}  // namespace
}  // namespace veltro
