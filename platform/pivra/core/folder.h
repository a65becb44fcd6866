#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

namespace veltro::pivra {

// The entries of a folder, sorted by name; none when it cannot be read.
inline std::vector<std::filesystem::path> ListFolder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace veltro::pivra
