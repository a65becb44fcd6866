/*
 * Looks up one number in an INI file: inih walks the entries and hands them to a callback, which
 * keeps the first match as text for the conversion at the end.
 */
#include "os/ini.h"

#include <ini.h>
#include <strings.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace veltro::os {

int32_t ReadIniInt(const std::filesystem::path& file, const char* section, const char* key, int32_t fallback) {
  struct Search {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } search{section, key};

  const auto on_entry = [](void* context, const char* section, const char* key, const char* value) {
    auto& search = *static_cast<Search*>(context);
    if (!search.value && value && strcasecmp(section, search.section) == 0 && strcasecmp(key, search.key) == 0) {
      search.value = value;
    }
    // Nonzero tells inih that the entry was handled; zero would count as an error.
    return 1;
  };
  ini_parse(file.c_str(), on_entry, &search);

  if (!search.value || search.value->empty()) return fallback;
  const char* text = search.value->c_str();
  // For example, "0x1F" gives 31 and "12ms" gives 12.
  return static_cast<int32_t>(std::strtoll(text, nullptr, strncasecmp(text, "0x", 2) == 0 ? 16 : 10));
}

}  // namespace veltro::os
