/*
 * Checks OpenRegularFile against real files in a temporary folder made anew for each test. One
 * test runs a table of modes over the same file and compares the error, the handle and the content
 * left behind; the others put a named pipe and a symbolic link where the file would be.
 */
#include "examples/regular_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "keel/file.h"
#include "tests/support/files.h"

namespace veltro {
namespace {

struct ModeCase {
  const char* mode;
  const char* content_after;  // once "new" has been written, if it could be
  int error = 0;              // of the opening
};

constexpr ModeCase kModes[] = {
    {"r", "old content"},
    {"rb", "old content"},
    {"w", "new"},
    {"wb", "new"},
    {"a", "old content", EINVAL},
    {"r+", "old content", EINVAL},
    {"w+", "old content", EINVAL},
    {"", "old content", EINVAL},
    {nullptr, "old content", EINVAL},
};

TEST(RegularFileTest, ReadsOrWritesFromTheStartAsTheModeSaysAndRefusesAnyOtherMode) {
  const test::TempDir folder;
  const std::filesystem::path path = folder / "file";
  for (const ModeCase& row : kModes) {
    SCOPED_TRACE(row.mode ? row.mode : "no mode");
    // Written again for each row, since the "w" rows leave "new" behind.
    test::WriteFile(path, "old content");
    std::error_code error;
    {
      const File file = OpenRegularFile(path, row.mode, error);
      EXPECT_EQ(error.value(), row.error);
      ASSERT_EQ(file != nullptr, row.error == 0);
      if (file) {
        // On a stream opened for reading this write fails, which is why the "r" rows still expect
        // the old content.
        std::fputs("new", file.get());
        std::fflush(file.get());
      }
    }
    // Read after the inner block has closed the file. A "w" that did not empty the file first
    // would leave "new content" here, and a refused "w+" that had emptied it would show too.
    EXPECT_EQ(test::ReadFile(path), row.content_after);
  }
}

TEST(RegularFileTest, APipeInItsPlaceIsRefusedAtOnceInTheLibrarysWords) {
  const test::TempDir folder;
  const std::filesystem::path pipe = folder / "pipe";
  test::MakeNamedPipe(pipe);
  for (const char* mode : {"r", "w", "wb"}) {
    SCOPED_TRACE(mode);
    std::error_code error;
    // A plain open of a pipe with no process at its other end would block.
    EXPECT_TRUE(test::EndsWithoutWaitingFor(pipe, [&] { EXPECT_FALSE(OpenRegularFile(pipe, mode, error)); }));
    EXPECT_EQ(error.message(), kl::FileCategory().message(kl::kNotRegularFile));
  }
}

// It could lead to a file that writing would empty.
TEST(RegularFileTest, ASymbolicLinkIsNotFollowedForWritingAndIsToldAsOne) {
  const test::TempDir folder;
  const std::filesystem::path kept = folder / "kept";
  const std::filesystem::path link = folder / "link";
  test::WriteFile(kept, "kept");
  std::filesystem::create_symlink(kept, link);
  for (const char* mode : {"w", "wb"}) {
    SCOPED_TRACE(mode);
    std::error_code error;
    EXPECT_FALSE(OpenRegularFile(link, mode, error));
    EXPECT_EQ(error.message(), "is a symbolic link, which is not followed");
  }
  EXPECT_EQ(test::ReadFile(kept), "kept");
  std::error_code error;
  EXPECT_TRUE(OpenRegularFile(link, "r", error)) << error.message();
}

}  // namespace
}  // namespace veltro
