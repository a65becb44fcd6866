#include "keel/url.h"

#include <algorithm>

namespace veltro {

std::string JoinUrl(std::string_view base, std::string_view path) {
  if (base.empty()) return {};
  if (base.ends_with('/')) base.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(base).append("/").append(path);
}

std::string LoggedUrl(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)).append("***").append(url.substr(at));
}

}  // namespace veltro
