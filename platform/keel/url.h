#pragma once

#include <string>
#include <string_view>

namespace veltro {

// `base` and `path` with exactly one '/' between them; empty when `base` is.
std::string JoinUrl(std::string_view base, std::string_view path);

// `url` as a log line or a message may show it: user information, which may hold a password, becomes "***", as in
// "http://***@host/path". Anything else is kept as it is.
std::string LoggedUrl(std::string_view url);

}  // namespace veltro
