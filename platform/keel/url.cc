#include "keel/url.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace veltro {
namespace {

// A URL without its fragment, which names a place in the answer and is never sent, split at its query.
struct UrlParts {
  std::string_view before_query;
  std::string_view query;  // without its '?'
};

UrlParts SplitUrl(std::string_view url) {
  url = url.substr(0, url.find('#'));
  const size_t mark = url.find('?');
  if (mark == std::string_view::npos) return {url, {}};
  return {url.substr(0, mark), url.substr(mark + 1)};
}

// Where the authority begins: after the scheme's "//", after a leading "//" that leaves the scheme to the reader, or
// at the start of a URL that has neither.
size_t AuthorityStart(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const bool has_scheme =
      scheme_end != std::string_view::npos && scheme_end > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
      std::all_of(url.begin(), url.begin() + scheme_end,
                  [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
  if (has_scheme) return scheme_end + 3;
  return url.starts_with("//") ? 2 : 0;
}

// A registered name, an IPv4 address or a bracketed literal, with an optional port of digits.
bool IsHostAndPort(std::string_view text) {
  const auto is_name = [](unsigned char c) {
    return std::isalnum(c) || (c != '\0' && std::strchr("-._~%!$&'()*+,;=", c) != nullptr);
  };
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view literal = text.substr(1, close - 1);
    if (!std::all_of(literal.begin(), literal.end(), [&](unsigned char c) { return is_name(c) || c == ':'; })) {
      return false;
    }
    text.remove_prefix(close + 1);
    if (!text.empty() && !text.starts_with(':')) return false;
  }
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view port = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  return std::all_of(name.begin(), name.end(), is_name) &&
         std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
}

// `url` with all before `at` from its authority on shown as "***"; as it is when `at` is before the authority or none.
std::string Masked(std::string_view url, size_t at) {
  const size_t authority = AuthorityStart(url);
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)).append("***").append(url.substr(at));
}

}  // namespace

std::string JoinUrl(std::string_view base, std::string_view path) {
  if (base.empty()) return {};
  auto [location, query] = SplitUrl(base);
  auto [subpath, own_query] = SplitUrl(path);
  while (location.ends_with('/') && location.size() > AuthorityStart(location)) location.remove_suffix(1);
  while (subpath.starts_with('/')) subpath.remove_prefix(1);
  std::string url = std::string(location).append("/").append(subpath);
  if (!query.empty() || !own_query.empty()) url.append("?").append(query);
  if (!query.empty() && !own_query.empty() && !query.ends_with('&')) url.append("&");
  return url.append(own_query);
}

std::string LoggedUrl(std::string_view url) {
  const size_t authority = AuthorityStart(url);
  const size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const size_t user_end = url.substr(0, authority_end).rfind('@');
  const size_t host = user_end == std::string_view::npos || user_end < authority ? authority : user_end + 1;
  // A password may hold a '/', '?' or '#' that seems to end the authority early. So user information ends at the last
  // '@' before the query, or, where what seems to be the host and port is none or an '@' follows a '#', at the last '@'
  // of all: a fragment is never sent, and may as well be the rest of a password, as in "http://u:1234#5678@host/".
  const size_t fragment = url.find('#', authority);
  const bool fragment_has_at = fragment != std::string_view::npos && url.find('@', fragment) != std::string_view::npos;
  if (fragment_has_at || !IsHostAndPort(url.substr(host, authority_end - host))) return Masked(url, url.rfind('@'));
  // The query of a well-formed URL may hold an '@' of its own, in the value of a parameter, as in "?who=a@b", and that
  // stays. An '@' that no "name=" stands before is the end of a password that held a '?', as in "http://u:1/2?3@host/".
  const size_t query = std::min(url.find('?', authority), fragment);
  size_t at = url.substr(0, query).rfind('@');
  for (size_t parameter = query; parameter < fragment;) {
    const size_t end = std::min(url.find('&', parameter + 1), fragment);
    const size_t named = std::min(url.find('=', parameter + 1), end);
    if (const size_t last = url.substr(0, named).rfind('@'); last != std::string_view::npos && last > parameter)
      at = last;
    parameter = end;
  }
  return Masked(url, at);
}

}  // namespace veltro
