#pragma once

#include <cstdint>
#include <filesystem>

namespace veltro::os {

// The number that the first entry `key` of `section` begins with (decimal, or hexadecimal behind "0x"), 0 if it begins
// with none, and `fallback` when there is no such entry or it is empty. Names are compared without case.
int32_t ReadIniInt(const std::filesystem::path& file, const char* section, const char* key, int32_t fallback);

}  // namespace veltro::os
