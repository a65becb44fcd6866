#include "keel/url.h"

namespace veltro {

std::string JoinUrl(std::string_view base, std::string_view path) {
  if (base.empty()) return {};
  if (base.ends_with('/')) base.remove_suffix(1);
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(base).append("/").append(path);
}

}  // namespace veltro
