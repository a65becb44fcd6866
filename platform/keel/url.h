#pragma once

#include <string>
#include <string_view>

namespace veltro {

// `path` under `base`, with exactly one '/' between them; empty when `base` is. A query of `base` stays a query and
// goes ahead of one that `path` has, joined by '&'. Fragments are dropped: they are not for the server.
std::string JoinUrl(std::string_view base, std::string_view path);

// `url` as a log line or a message may show it: user information, which may hold a password, becomes "***", as in
// "http://***@host/path". Since a password may hold a '/', '?' or '#', everything up to the last '@' before the query
// is taken for user information; and up to the last '@' of all where the host or the port is malformed or the fragment
// holds an '@'; and up to the last '@' of the query that stands before the '=' of its parameter, if any: an '@' of a
// parameter's value, as in "?who=a@b", is kept. Anything else is kept as it is.
std::string LoggedUrl(std::string_view url);

}  // namespace veltro
