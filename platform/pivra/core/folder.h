#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace veltro::pivra {

// The entries of a folder, sorted by name; none when it cannot be read.
//
// Read with the system's calls: the standard library's iterator ends the process when memory runs out as it steps,
// even in its form that reports errors, while here the want of memory is an exception that its thread can survive.
inline std::vector<std::filesystem::path> ListFolder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return entries;
  while (const dirent* entry = readdir(listing.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      entries.push_back(folder / entry->d_name);
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace veltro::pivra
