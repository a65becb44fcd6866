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
    {"http://host:8080/p?who=a@b#top", "http://host:8080/p"},
    {"https://host", "https://host/"},
    {"http://[::1]:8080/p?who=a@b", "http://[::1]:8080/p"},
    {"host:80/p?key=k", "http://host:80/p"},
    // User information, a query and a fragment may hold a password.
    {"http://user:secret@host/path", "http://host/path"},
    {"https://user:secret@host:8443", "https://host:8443/"},
    {"http://user@host?a=b", "http://host/"},
    {"http://u:p@[::1]:8080/p?who=a@b", "http://[::1]:8080/p"},
    {"user:secret@host/path", "http://host/path"},
    {"http://u:12?3&4@host/p?who=a@b", "http://u:12/"},
    // Where the standard ends the authority early, the host and port are what it makes of them, which the transfer
    // too would reach.
    {"http://u:12/ret@host/", "http://u:12/ret@host/"},
    // A URL that cannot be parsed is not shown at all: nothing tells its password from its host.
    {"http://user:98761?x=4@host:80/", ""},
    {"http://user:98762/x?a=b@host:80/", ""},
    {"http://user:98764?k=v@host:80/?z=1", ""},
    {"http://u:sec/ret@host/", ""},
    {"http://u:sec?ret@host/", ""},
    {"http://u:sec#ret@host/", ""},
    {"http://u sec/ret@host/", ""},
    {"http://[::1:sec/ret@host/", ""},
    {"http://us@er:se@cret@host/", ""},
    {"//user:secret@host/path", ""},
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

TEST(UrlTest, ALoggedUrlShowsOnlyTheSchemeHostPortAndPathThatTheTransferReads) {
  for (const LoggedCase& row : kLoggedCases) EXPECT_EQ(LoggedUrl(row.url), row.logged) << row.url;
}

}  // namespace
}  // namespace veltro
