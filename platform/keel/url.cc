#include "keel/url.h"

#include <algorithm>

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

}  // namespace

std::string JoinUrl(std::string_view base, std::string_view path) {
  if (base.empty()) return {};
  auto [location, query] = SplitUrl(base);
  auto [subpath, own_query] = SplitUrl(path);
  if (location.ends_with('/')) location.remove_suffix(1);
  if (subpath.starts_with('/')) subpath.remove_prefix(1);
  std::string url = std::string(location).append("/").append(subpath);
  if (!query.empty() || !own_query.empty()) url.append("?").append(query);
  if (!query.empty() && !own_query.empty() && !query.ends_with('&')) url.append("&");
  return url.append(own_query);
}

std::string LoggedUrl(std::string_view url) {
  const size_t scheme_end = url.find("://");
  size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  if (authority == 0 && url.starts_with("//")) authority = 2;  // a URL that leaves its scheme to the reader
  const size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)).append("***").append(url.substr(at));
}

}  // namespace veltro
