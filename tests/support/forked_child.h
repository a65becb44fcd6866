// A host that forks while the library's threads run.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace veltro::test {

// How many children a test forks. The sanitizers make each fork slow, and the address sanitizer's allocator and leak
// check wait in the child for locks that the parent's other threads held at the fork.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kForks = 0;
#elif defined(__SANITIZE_THREAD__)
inline constexpr int kForks = 10;
#else
inline constexpr int kForks = 100;
#endif
inline constexpr const char* kWhyNoForks = "the address sanitizer cannot fork while other threads allocate";

struct ForkedChild {
  pid_t pid = -1;
  std::optional<int> status;  // its exit status; nothing when it did not exit within 10 s, or was killed
};

// Forks a child that runs `body` and then ends with exit(`body`'s result), as a host's child may, and waits for it. One
// that has not ended within 10 s is killed.
template <class Body>
ForkedChild ForkAndExit(const Body& body) {
  ForkedChild child{fork()};
  if (child.pid == 0) std::exit(body());
  if (child.pid < 0) return child;
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int status = 0; std::chrono::steady_clock::now() < given_up;) {
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
      if (WIFEXITED(status)) child.status = WEXITSTATUS(status);
      return child;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  return child;
}

}  // namespace veltro::test
