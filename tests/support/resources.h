#pragma once

// What the test's process holds.

#include <cstddef>
#include <filesystem>
#include <thread>

namespace veltro::test {

inline ptrdiff_t EntryCount(const std::filesystem::path& folder) {
  const std::filesystem::directory_iterator entries(folder);
  return std::distance(begin(entries), end(entries));
}

// A thread that has been joined may be counted for a moment longer.
inline ptrdiff_t ThreadCount() {
  // A sanitizer starts a thread of its own with the first.
  [[maybe_unused]] static const bool primed = (std::thread([] {}).join(), true);
  return EntryCount("/proc/self/task");
}

inline ptrdiff_t DescriptorCount() { return EntryCount("/proc/self/fd"); }

}  // namespace veltro::test
