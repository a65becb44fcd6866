#pragma once

#include <string>
#include <string_view>

namespace veltro {

// `path` under `base`, with exactly one '/' between them; empty when `base` is. A query of `base` stays a query and
// goes ahead of one that `path` has, joined by '&'. Fragments are dropped: they are not for the server.
std::string JoinUrl(std::string_view base, std::string_view path);

// `url` as a log line or a message may show it: the scheme, host, port and path that libcurl, which fetches it, makes
// of it, and nothing else, since user information may hold a password and a query a key; empty where libcurl cannot
// parse it, for then nothing says which of its parts is which.
std::string LoggedUrl(std::string_view url);

}  // namespace veltro
