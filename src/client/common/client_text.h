#pragma once

#include <cstddef>
#include <string>

namespace veltro::av {

inline constexpr size_t kMaxFormattedLength = 1023;

// printf into a string, cut at kMaxFormattedLength. Any thread.
[[gnu::format(printf, 1, 2)]] std::string FormatString(const char* format, ...);

// The form in which hosts know the id and the name of an enumerated device: with a final NUL that counts in the length.
inline std::string WithCountedNul(std::string text) { return text += '\0'; }
inline std::string WithoutCountedNul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace veltro::av
