#include "keel/url.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

struct LoggedCase {
  const char* url;
  const char* logged;
};

constexpr LoggedCase kLoggedCases[] = {
    {"http://host/path", "http://host/path"},
    {"http://user:secret@host/path", "http://***@host/path"},
    {"https://user:secret@host:8443", "https://***@host:8443"},
    {"http://user@host?a=b", "http://***@host?a=b"},
    {"http://us@er:se@cret@host/", "http://***@host/"},
    {"http://host/path@not-a-user", "http://host/path@not-a-user"},
    {"http://host?who=a@b#c@d", "http://host?who=a@b#c@d"},
    {"user:secret@host/path", "***@host/path"},
    {"", ""},
};

TEST(UrlTest, ALoggedUrlShowsNoUserInformation) {
  for (const LoggedCase& row : kLoggedCases) EXPECT_EQ(LoggedUrl(row.url), row.logged) << row.url;
}

}  // namespace
}  // namespace veltro
