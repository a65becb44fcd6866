/*
 * Opens files by path and hands them out as owning descriptors, but only once they prove to be
 * regular files. OpenRegularFile opens without blocking, checks the type on the open descriptor,
 * then restores blocking mode; each early return gives an empty descriptor and leaves the reason
 * in `error`.
 */
#include "keel/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace veltro::kl {
namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int) const override { return "is not a regular file"; }
};

bool IsRegular(const struct stat& status) { return S_ISREG(status.st_mode); }

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Moved onto itself, it would release its descriptor into `old` and close it.
  if (this != &other) {
    // `old` closes the previous descriptor at the end of this block, after the new one is in
    // place.
    FileDescriptor old(Release());
    descriptor_ = other.Release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

int FileDescriptor::Release() { return std::exchange(descriptor_, -1); }

std::string PathIn(std::string folder, std::string_view name) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder.append(name);
}

const std::error_category& FileCategory() {
  static const Category category;
  return category;
}

FileDescriptor OpenRegularFile(const std::string& path, int flags, std::error_code& error, mode_t mode) {
  error.clear();
  if (path.find('\0') != std::string::npos) {  // the system would see only the part before it
    error = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  // Without O_NONBLOCK, opening a named pipe waits for its other end, which may never come.
  FileDescriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  struct stat status {};
  if (!file) {
    // Saved first, since the stat below may overwrite errno.
    const int reason = errno;
    // A pipe without a reader refuses a writer with ENXIO, which would name the wrong cause.
    const bool not_regular = reason == ENXIO && ::stat(path.c_str(), &status) == 0 && !IsRegular(status);
    error = not_regular ? std::error_code(kNotRegularFile, FileCategory())
                        : std::error_code(reason, std::generic_category());
    return {};
  }
  // Asks the descriptor, not the path, which may name another file by now.
  if (::fstat(file.get(), &status) != 0) {
    error = {errno, std::generic_category()};
    return {};
  }
  if (!IsRegular(status)) {
    error = {kNotRegularFile, FileCategory()};
    return {};
  }
  // The flags are read back so that only O_NONBLOCK is cleared and others, such as O_APPEND, stay.
  const int status_flags = ::fcntl(file.get(), F_GETFL);
  if (status_flags < 0 || ::fcntl(file.get(), F_SETFL, status_flags & ~O_NONBLOCK) < 0) {
    error = {errno, std::generic_category()};
    return {};
  }
  return file;
}

}  // namespace veltro::kl
