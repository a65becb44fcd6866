#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace {

enum Refusal { kNotRegular = 1, kSymbolicLink };

class RefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "regular file"; }
  std::string message(int refusal) const override {
    return refusal == kSymbolicLink ? "is a symbolic link, which is not followed" : "is not a regular file";
  }
};

std::error_code SystemError() { return {errno, std::generic_category()}; }

std::error_code Refused(Refusal refusal) {
  static const RefusalCategory category;
  return {refusal, category};
}

}  // namespace

File OpenRegularFile(const std::filesystem::path& path, const char* mode, std::error_code& error) {
  error.clear();
  const std::string_view how = mode ? mode : "";
  const bool is_write = how == "w" || how == "wb";
  if (!is_write && how != "r" && how != "rb") {
    error = std::make_error_code(std::errc::invalid_argument);
    return {nullptr, std::fclose};
  }
  // Without O_NONBLOCK, opening a named pipe waits for its other end, which may never come.
  // Nor is a symbolic link in its place followed to a file that would be emptied.
  const int flags =
      (is_write ? O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int descriptor = open(path.c_str(), flags, 0666);
  struct stat status {};
  if (descriptor < 0) {
    const int reason = errno;
    // A pipe without a reader refuses a writer with ENXIO, and a link refuses O_NOFOLLOW with ELOOP, "Too many levels
    // of symbolic links": each would name the wrong cause.
    const bool is_pipe = reason == ENXIO && stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
    const bool is_link = reason == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    error = is_pipe   ? Refused(kNotRegular)
            : is_link ? Refused(kSymbolicLink)
                      : std::error_code(reason, std::generic_category());
    return {nullptr, std::fclose};
  }
  const auto refuse = [&](std::error_code why) {
    error = why;
    close(descriptor);
    return File(nullptr, std::fclose);
  };
  if (fstat(descriptor, &status) != 0) return refuse(SystemError());
  if (!S_ISREG(status.st_mode)) return refuse(Refused(kNotRegular));
  const int status_flags = fcntl(descriptor, F_GETFL);
  if (status_flags < 0 || fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK) < 0) return refuse(SystemError());
  File file(fdopen(descriptor, is_write ? "wb" : "rb"), std::fclose);
  if (!file) return refuse(SystemError());
  return file;
}
