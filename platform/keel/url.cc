#include "keel/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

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

// As a transfer of libcurl reads the URL that it is given.
constexpr unsigned kAsTransfersParse = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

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
  const std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), kAsTransfersParse) != CURLUE_OK) {
    return {};
  }
  const auto part = [&parsed](CURLUPart which) {
    char* text = nullptr;
    std::string found;
    if (curl_url_get(parsed.get(), which, &text, 0) == CURLUE_OK && text) found = text;
    curl_free(text);
    return found;
  };
  std::string shown = part(CURLUPART_SCHEME) + "://" + part(CURLUPART_HOST);
  if (const std::string port = part(CURLUPART_PORT); !port.empty()) shown += ":" + port;
  return shown + part(CURLUPART_PATH);
}

}  // namespace veltro
