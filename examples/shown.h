#pragma once

#include <string>
#include <string_view>

// Text as the library's log shows it: each control character, each byte that is not part of UTF-8, and each byte of a
// character from U+0080 to U+009F as \xNN, and a backslash as \\. A line of the log (`is_logged`) keeps its
// backslashes, which are the log's own escapes.
std::string Shown(std::string_view text, bool is_logged = false);
