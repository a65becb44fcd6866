/*
 * Runs a table of paths and flags through one opening call, then follows the ownership of a
 * descriptor through moves. The rows share one temporary folder and run in order. A row ends in an
 * open descriptor, an errno, or the library's own error for what is no regular file.
 */
#include "keel/file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/files.h"

namespace veltro {
namespace {

struct OpenCase {
  const char* name;
  int flags;
  int error;  // 0 when it opens
  // Set with error 0: the system itself would open the path, and the refusal comes from the
  // library's own category.
  bool not_regular;
};

// Each runs on the same folder: "file" is a regular file, "pipe" a named pipe with no other end, "folder" a folder,
// "socket" a bound socket.
constexpr OpenCase kCases[] = {
    {"file", O_RDONLY, 0, false},
    {"file", O_WRONLY | O_APPEND, 0, false},
    {"new", O_WRONLY | O_CREAT | O_TRUNC, 0, false},
    {"missing", O_RDONLY, ENOENT, false},
    {"pipe", O_RDONLY, 0, true},
    {"pipe", O_WRONLY | O_CREAT | O_APPEND, 0, true},
    {"pipe", O_RDWR, 0, true},
    {"folder", O_RDONLY, 0, true},
    {"folder", O_WRONLY, EISDIR, false},
    {"socket", O_RDONLY, 0, true},
    {"socket", O_WRONLY, 0, true},
    {"file/below", O_RDONLY, ENOTDIR, false},
};

TEST(FileTest, OpensOnlyARegularFileAndNeverWaits) {
  const test::TempDir folder;
  test::WriteFile(folder / "file", "x");
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  // The initializer zeroes sun_path and the copy stops one byte short of its end, so the path
  // stays null-terminated.
  sockaddr_un address{.sun_family = AF_UNIX};
  (folder / "socket").string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  for (const OpenCase& row : kCases) {
    SCOPED_TRACE(std::string(row.name) + " with flags " + std::to_string(row.flags));
    std::error_code error;
    const kl::FileDescriptor file = kl::OpenRegularFile(folder / row.name, row.flags, error);
    const bool opens = row.error == 0 && !row.not_regular;
    EXPECT_EQ(static_cast<bool>(file), opens);
    if (opens) {
      EXPECT_FALSE(error);
      // Opening a pipe that has no other end would block without O_NONBLOCK, yet a regular file
      // must come back without that flag.
      EXPECT_EQ(fcntl(file.get(), F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
      EXPECT_NE(fcntl(file.get(), F_GETFD) & FD_CLOEXEC, 0);
    } else if (row.not_regular) {
      EXPECT_EQ(error, std::error_code(kl::kNotRegularFile, kl::FileCategory()));
      EXPECT_EQ(error.message(), "is not a regular file");
    } else {
      EXPECT_EQ(error, std::error_code(row.error, std::generic_category())) << error.message();
    }
  }
  close(listener);

  std::error_code error;
  // The length 6 keeps the null byte and the x; as a C string the path would end at "file".
  EXPECT_FALSE(kl::OpenRegularFile(std::string("file\0x", 6), O_RDONLY, error));
  EXPECT_EQ(error, std::errc::invalid_argument);
}

TEST(FileTest, ADescriptorClosesOnceWhereverItIsMoved) {
  const test::TempDir folder;
  test::WriteFile(folder / "file", "x");
  std::error_code error;
  kl::FileDescriptor first = kl::OpenRegularFile(folder / "file", O_RDONLY, error);
  const int number = first.get();
  kl::FileDescriptor second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), number);
  // Assigning an empty descriptor must close the one held; nothing is opened before the check, so
  // the number cannot have been reused.
  second = kl::FileDescriptor();
  EXPECT_EQ(fcntl(number, F_GETFD), -1) << "still open";
}

}  // namespace
}  // namespace veltro
