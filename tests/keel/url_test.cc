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
    // A password may hold what ends an authority.
    {"http://u:sec/ret@host/", "http://***@host/"},
    {"http://u:sec?ret@host/", "http://***@host/"},
    {"http://u:sec#ret@host/", "http://***@host/"},
    {"http://u:12/ret@host/", "http://***@host/"},
    {"http://u:12#ret@host/", "http://***@host/"},
    {"http://admin:1234#5678@host:80/p?who=a@b", "http://***@b"},
    {"http://u:12#r?et@host/", "http://***@host/"},
    {"http://u:1/2?3#4@host/", "http://***@host/"},
    {"http://host?who=a@b#c@d", "http://***@d"},
    {"http://u:sec/ret@host/?who=a@b", "http://***@b"},
    {"http://u sec/ret@host/", "http://***@host/"},
    {"http://[::1:sec/ret@host/", "http://***@host/"},
    {"u:sec?ret@host/", "***@host/"},
    {"http://host/path@not-a-user", "http://***@not-a-user"},
    {"http://u:12/3?4@host/", "http://***@host/"},
    {"http://u:12?3&4@host/p?who=a@b", "http://***@host/p?who=a@b"},
    {"http://u:1/2?3@4@host:80/", "http://***@host:80/"},
    {"http://host/p?x=1&a@b=c", "http://***@b=c"},
    {"http://user:secret#part@127.0.0.1:80/", "http://***@127.0.0.1:80/"},
    // A well-formed query is not user information.
    {"http://host?who=a@b#c", "http://host?who=a@b#c"},
    {"http://host:8080/p?who=a@b", "http://host:8080/p?who=a@b"},
    {"http://host:8080/p?who=a@b#top", "http://host:8080/p?who=a@b#top"},
    {"http://[::1]:8080/p?who=a@b", "http://[::1]:8080/p?who=a@b"},
    {"http://u:p@[::1]:8080/p?who=a@b", "http://***@[::1]:8080/p?who=a@b"},
    {"host/p?next=http://a@b", "host/p?next=http://a@b"},
    {"user:secret@host/path", "***@host/path"},
    {"//user:secret@host/path", "//***@host/path"},
    {"", ""},
};

struct JoinCase {
  const char* base;
  const char* path;
  const char* joined;
};

constexpr JoinCase kJoinCases[] = {
    {"http://h", "v1/sign-in", "http://h/v1/sign-in"},
    {"http://h/base/", "/v1/sign-in", "http://h/base/v1/sign-in"},
    {"http://h/base//", "//v1/sign-in", "http://h/base/v1/sign-in"},
    {"http://h//", "v1/sign-in", "http://h/v1/sign-in"},
    {"http://h/base?x=1", "v1/sign-in", "http://h/base/v1/sign-in?x=1"},
    {"http://h/base/?x=1", "v1/sign-in", "http://h/base/v1/sign-in?x=1"},
    {"http://h?x=1", "v1/sign-in", "http://h/v1/sign-in?x=1"},
    {"http://h/base#top", "v1/sign-in", "http://h/base/v1/sign-in"},
    {"http://h/base?x=1#top", "v1/sign-in", "http://h/base/v1/sign-in?x=1"},
    {"http://h/base#top?x=1", "v1/sign-in", "http://h/base/v1/sign-in"},
    {"http://h/base?", "v1/sign-in", "http://h/base/v1/sign-in"},
    {"http://h/base", "v1/pair/request?relation_id=5", "http://h/base/v1/pair/request?relation_id=5"},
    {"http://h/base?x=1", "v1/pair/request?relation_id=5", "http://h/base/v1/pair/request?x=1&relation_id=5"},
    {"http://h/base?x=1&", "index.php?a=1&platform=0", "http://h/base/index.php?x=1&a=1&platform=0"},
    {"http://h/base?x=1", "index.php?", "http://h/base/index.php?x=1"},
    {"http://u:p@h:80/b?x=1#f", "p#g", "http://u:p@h:80/b/p?x=1"},
    {"", "v1/sign-in", ""},
};

TEST(UrlTest, AJoinedUrlHasThePathBeforeTheQueryAndNoFragment) {
  for (const JoinCase& row : kJoinCases)
    EXPECT_EQ(JoinUrl(row.base, row.path), row.joined) << row.base << " " << row.path;
}

TEST(UrlTest, ALoggedUrlShowsNoUserInformation) {
  for (const LoggedCase& row : kLoggedCases) EXPECT_EQ(LoggedUrl(row.url), row.logged) << row.url;
}

}  // namespace
}  // namespace veltro
