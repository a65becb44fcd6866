/*
 * Finds the running executable through Linux's /proc/self/exe link, turning errors into an empty
 * path.
 */
#include "os/paths.h"

namespace veltro::os {

std::filesystem::path ExecutablePath() {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

std::filesystem::path ExecutableDirectory() { return ExecutablePath().parent_path(); }

}  // namespace veltro::os
