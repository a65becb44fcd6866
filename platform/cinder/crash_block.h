// What a crashed process and the reporter agree on. The reporter is started as
//
//   cinder /buginfo:EVENT:MEMORY:BLOCK:PID /extinfo:0000000000000000
//
// PID is decimal, the rest hexadecimal. It reads the CrashBlock at address BLOCK through the inherited descriptor
// MEMORY, and writes a byte to the descriptor EVENT once it has taken the report over. The process waits for that, or
// for its end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace veltro::cinder {

enum CrashString { kProductName, kDisplayName, kExecutable, kModuleName, kRestartCommand, kCrashStringCount };

inline constexpr uint32_t kDefaultOptions = 3;
inline constexpr uint32_t kOptionNoTimeStamp = 4;

// In the machine's own byte order. Texts are NUL-terminated UTF-16.
struct CrashBlock {
  uint32_t size;  // up to the end of the last string
  uint32_t options;
  uint32_t process_id;
  uint32_t installing_thread_id;
  uint32_t crashing_thread_id;
  uint32_t app_id;
  uint32_t language;
  uint32_t crash_kind;  // 0: a fatal signal
  uint32_t tick;        // ms since the system started
  uint32_t build;
  uint16_t version_major;
  uint16_t version_minor;
  siginfo_t signal;
  ucontext_t context;
  uint64_t context_address;
  uint64_t scratch_address;  // zeroed memory for the reporter's own use
  uint32_t scratch_size;
  char16_t account[60];                        // "identifier:tiny id"
  char log_file_path[PATH_MAX];                // the bytes of the path
  uint32_t string_offsets[kCrashStringCount];  // from the block's start
  char16_t strings[kCrashStringCount * PATH_MAX];
};

// Where the listings and the report go.
inline std::string ReportFolder() {
  const char* const temporary = secure_getenv("TMPDIR");
  return std::string(temporary && *temporary ? temporary : "/tmp") + "/Veltro";
}

// Makes the folder if need be. As it lies where anybody may write, it is used only if it is no link, ours, and closed
// to all others. A descriptor, or -1. Async-signal-safe.
inline int OpenReportFolder(const char* path) {
  mkdir(path, 0700);
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status {};
  if (folder < 0 || (fstat(folder, &status) == 0 && status.st_uid == geteuid() && (status.st_mode & 077) == 0)) {
    return folder;
  }
  close(folder);
  return -1;
}

// Writes a file that did not exist. Async-signal-safe.
inline bool WriteNewFile(int folder, const char* name, const void* content, size_t size) {
  const int file = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return false;
  const bool written = write(file, content, size) == static_cast<ssize_t>(size);
  return close(file) == 0 && written;
}

}  // namespace veltro::cinder
