#pragma once

// What the test's process holds.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/support/files.h"

namespace veltro::test {

inline ptrdiff_t EntryCount(const std::filesystem::path& folder) {
  const std::filesystem::directory_iterator entries(folder);
  return std::distance(begin(entries), end(entries));
}

inline ptrdiff_t DescriptorCount() { return EntryCount("/proc/self/fd"); }

// Whether the kernel is taking the thread down, as it is before a join returns.
inline bool IsEnding(const std::filesystem::path& thread) {
  constexpr unsigned kExitingFlag = 4;
  const std::string status = ReadFile(thread / "stat");
  unsigned flags = kExitingFlag;
  if (!status.empty()) std::sscanf(&status[status.rfind(')')], ") %*c %*d %*d %*d %*d %*d %u", &flags);
  return flags & kExitingFlag;
}

// The threads that run: one that has been joined may be listed for a moment longer, and is not counted.
inline ptrdiff_t ThreadCount() {
  // A sanitizer starts a thread of its own with the first.
  [[maybe_unused]] static const bool primed = (std::thread([] {}).join(), true);
  ptrdiff_t running = 0;
  for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) running += !IsEnding(thread.path());
  return running;
}

// The running threads that have a name of their own, as all of the library's have.
inline std::multiset<std::string> NamedThreads() {
  const std::string program = ReadFile("/proc/self/comm");
  std::multiset<std::string> names;
  for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string line = ReadFile(thread.path() / "comm");
    if (!line.empty() && line != program && !IsEnding(thread)) names.insert(line.substr(0, line.size() - 1));
  }
  return names;
}

}  // namespace veltro::test
