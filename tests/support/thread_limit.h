#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace veltro::test {

// A thread limit binds only a user who is not root, and counts every process of that real user on the machine, so each
// limited call has a user of its own: one for each limit, below 128, of each test process. The sum is unsigned: a
// process id may reach 4194304, past which an int overflows.
constexpr uid_t UnusedUser(int limit, pid_t process = getpid()) {
  return 2'000'000'000u + static_cast<uid_t>(process) * 128u + static_cast<uid_t>(limit);
}

// `command` as that user, who may have `limit` threads. Run it with WithoutLeakCheck() in its environment.
inline std::vector<std::string> UnderThreadLimit(int limit, const std::vector<std::string>& command) {
  const std::string user = std::to_string(UnusedUser(limit));
  std::vector<std::string> limited = {
      "prlimit",         "--nproc=" + std::to_string(limit) + ":" + std::to_string(limit),
      "setpriv",         "--reuid=" + user,
      "--regid=" + user, "--clear-groups"};
  limited.insert(limited.end(), command.begin(), command.end());
  return limited;
}

// The leak checker stops the world at the exit with a thread of its own, which a thread limit may withhold; the calls
// without a limit are checked for leaks elsewhere.
inline std::string WithoutLeakCheck() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (given && *given ? std::string(given) + ":" : "") + "detect_leaks=0";
}

}  // namespace veltro::test
