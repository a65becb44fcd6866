#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>

namespace veltro::kl {

// A descriptor that closes itself.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  int get() const { return descriptor_; }
  // Hands the descriptor over; this one is empty afterwards.
  int Release();
  explicit operator bool() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

// The one error of OpenRegularFile that the system has no number for; its message is "is not a regular file".
const std::error_category& FileCategory();
inline constexpr int kNotRegularFile = 1;

// Opens a file that a host, an environment list or a data folder names, never waiting for anyone: a named pipe, a
// device, a socket or a folder in its place is refused with kNotRegularFile and is never read or written. `flags` are
// open(2)'s; the descriptor is close-on-exec and blocking, as a regular file's always is. On failure it is empty and
// `error` says why: kNotRegularFile, or the system's errno (ENOENT for a file that is not there).
FileDescriptor OpenRegularFile(const std::string& path, int flags, std::error_code& error, mode_t mode = 0666);

// `name` in `folder`, as `folder / name` gives it, but made from one string: libstdc++'s path division can leave a
// broken path behind when it runs out of memory, where this only throws std::bad_alloc. An empty name gives the folder
// with a separator at its end, and an empty folder the name alone.
std::string PathIn(std::string folder, std::string_view name);

}  // namespace veltro::kl
