#pragma once

#include <string>
#include <string_view>

namespace veltro {

// `base` and `path` with exactly one '/' between them; empty when `base` is.
std::string JoinUrl(std::string_view base, std::string_view path);

}  // namespace veltro
