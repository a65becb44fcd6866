#pragma once

#include <filesystem>

namespace veltro::os {

// The host's executable, and its folder; empty when the system does not tell.
std::filesystem::path ExecutablePath();
std::filesystem::path ExecutableDirectory();

}  // namespace veltro::os
