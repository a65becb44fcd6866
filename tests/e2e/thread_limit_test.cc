// A host whose user may have only so many threads, in a room with a member who sends sound and pictures: each step
// that cannot have a thread fails with a code or stops with a line that says why, and the program still ends by itself.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/service.h"
#include "tests/e2e/member.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace veltro::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int kHighestLimitTried = 96;
constexpr char kRefused[] = "Resource temporarily unavailable";

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
  std::string log;
};

// The limit counts every process of the real user on the machine, so each test process has a user of its own.
uid_t UnusedUser() { return static_cast<uid_t>(2'000'000'000 + getpid()); }

// A whole call, from the context's creation to its destruction, by a user who may have `limit` threads.
Outcome CallUnder(int limit, const std::string& url) {
  const TempDir data;
  const std::string user = std::to_string(UnusedUser());
  EXPECT_EQ(chown(data.path().c_str(), UnusedUser(), UnusedUser()), 0);
  ChildProcess host({"prlimit",
                     "--nproc=" + std::to_string(limit) + ":" + std::to_string(limit),
                     "setpriv",
                     "--reuid=" + user,
                     "--regid=" + user,
                     "--clear-groups",
                     VELTRO_CALL,
                     "--service",
                     url,
                     "--id",
                     "ann",
                     "--room",
                     "7",
                     "--seconds",
                     "3",
                     "--mic",
                     "tone",
                     "--speaker",
                     "null",
                     "--camera",
                     "pattern",
                     "--data-dir",
                     data.path()});
  Outcome run{host.Wait(), host.out(), host.err()};
  std::error_code missing;
  for (const auto& file : std::filesystem::directory_iterator(data.path(), missing)) run.log += ReadFile(file);
  return run;
}

TEST(ThreadLimit, EachStepThatCannotHaveAThreadFailsWithACodeOrSaysWhyAndTheProgramEndsByItself) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "a thread limit binds only a user who has no other processes, which takes root to make";
  }
  service::Service service({.members = {{"ann", 42}, {"bob", 43}}});
  Member bob(service.url(), {"bob", 1300, 200});
  ASSERT_TRUE(bob.AwaitLine("enter result"));
  int limit = 1;
  // Below this the program cannot even load its libraries, or the checker's own thread.
  for (; limit <= kHighestLimitTried && CallUnder(limit, service.url()).out.empty(); ++limit) {
  }
  std::vector<int> failed;
  bool clean = false;
  for (; limit <= kHighestLimitTried && !clean; ++limit) {
    const Outcome run = CallUnder(limit, service.url());
    SCOPED_TRACE("limit " + std::to_string(limit) + "\n" + run.out + run.err);
    ASSERT_TRUE(run.status.has_value()) << "the program did not end";
    EXPECT_THAT(run.err, AllOf(Not(HasSubstr("Sanitizer")), Not(HasSubstr("runtime error")),
                               Not(HasSubstr("terminate called"))));
    const bool refused = run.log.find(kRefused) != std::string::npos;
    clean = run.status == 0 && !refused;
    if (run.status == 0) continue;
    failed.push_back(limit);
    // 1 for a start or an entry that failed, or video that stopped, 3 for a device that did not open, 5 for a member
    // not named; each names its code, or quotes the log.
    EXPECT_THAT(*run.status, testing::AnyOf(1, 3, 5));
    EXPECT_THAT(run.out + run.err, testing::ContainsRegex("(result|with code) [1-9][0-9]*|says why: \""));
    // Where a log could be written, it says why in the system's words.
    if (run.log.find("StartContext") != std::string::npos) {
      EXPECT_THAT(run.log, testing::ContainsRegex(std::string("\\| F \\|[^\n]*") + kRefused)) << run.log;
    }
  }
  EXPECT_TRUE(clean) << "no limit up to " << kHighestLimitTried << " let the call succeed";
  EXPECT_THAT(failed, Not(testing::IsEmpty())) << "the lowest limit at which the program runs let the call succeed";
  EXPECT_EQ(bob.Leave(), 0);
}

}  // namespace
}  // namespace veltro::test
