// A host whose process may open only so many descriptors, in a room with another member: each step that cannot have
// one fails with a code, the program still ends by itself, and a member that it could not name is counted, with the
// cause.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "service/service.h"
#include "tests/e2e/member.h"
#include "tests/support/child_process.h"
#include "tests/support/descriptors.h"
#include "tests/support/files.h"

namespace veltro::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int kHighestLimitTried = 64;
// Long enough for an identifier look-up to fail for good, which takes 11 s of tries.
constexpr char kStay[] = "14";

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
  std::string log;
};

// A whole call, from the context's creation to its destruction, in a process that may hold `limit` descriptors.
Outcome CallUnder(int limit, const std::string& url) {
  const TempDir data;
  ChildProcess host({"sh",         "-c",        "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
                     VELTRO_CALL,  "--service", url,
                     "--id",       "ann",       "--room",
                     "7",          "--seconds", kStay,
                     "--mic",      "tone",      "--speaker",
                     "null",       "--camera",  "pattern",
                     "--data-dir", data.path()});
  Outcome run{host.Wait(), host.out(), host.err()};
  std::error_code missing;
  for (const auto& file : std::filesystem::directory_iterator(data.path(), missing)) run.log += ReadFile(file);
  return run;
}

TEST(DescriptorLimit, EachStepThatCannotHaveADescriptorFailsWithACodeAndTheProgramEndsByItself) {
  if (kWhyDescriptorsLast) GTEST_SKIP() << kWhyDescriptorsLast;
  service::Service service({.members = {{"ann", 42}, {"bob", 43}}});
  // Bob sends pictures all along.
  Member bob(service.url(), {.name = "bob", .shade = 200});
  ASSERT_EQ(bob.AwaitLine("enter result "), "0");
  int limit = 3;
  // Below this the program cannot even load its libraries.
  for (; limit <= kHighestLimitTried && CallUnder(limit, service.url()).out.empty(); ++limit) {
  }
  std::vector<int> failed;
  for (; limit <= kHighestLimitTried; ++limit) {
    const Outcome run = CallUnder(limit, service.url());
    SCOPED_TRACE("limit " + std::to_string(limit) + "\n" + run.out + run.err);
    ASSERT_TRUE(run.status.has_value()) << "the program did not end";
    EXPECT_THAT(run.err, AllOf(Not(HasSubstr("Sanitizer")), Not(HasSubstr("runtime error")),
                               Not(HasSubstr("terminate called"))));
    // The member is met by name, or, where the look-up of names failed, counted as one who could not be named, with
    // the log's line on why and a status of its own.
    const bool is_unnamed =
        run.out.find("ann: endpoints enter, of a member who could not be named\n") != std::string::npos;
    EXPECT_THAT(run.out, Not(HasSubstr("ann: endpoints enter \n")));
    // A look-up that failed a try may still name the member at a later one; one that did not is told.
    const bool met_bob = run.out.find("ann: endpoints enter bob\n") != std::string::npos;
    const bool is_still_asked = run.err.find("could not be named before its look-up ended") != std::string::npos ||
                                run.err.find("was still being tried as the stay ended") != std::string::npos;
    if (run.log.find("TinyId2OpenId failed") != std::string::npos && !met_bob) {
      EXPECT_TRUE(is_unnamed || is_still_asked) << run.log;
    }
    if (is_still_asked) {
      EXPECT_EQ(run.status, 5);
    }
    if (is_unnamed) {
      EXPECT_THAT(run.err, testing::ContainsRegex(
                               "ann: met nobody by name in room 7: 1 member could not be named; the log [^\n]* says "
                               "why: \"[^\n]*Too many open files"));
      EXPECT_NE(run.status, 0);
    }
    if (run.status == 0) {
      EXPECT_THAT(run.out, HasSubstr("ann: endpoints enter bob\n")) << run.log;
      break;
    }
    failed.push_back(limit);
    // 1 for a start or an entry that failed, 3 for a device that did not open, each with its code; 5 for a member who
    // could not be named.
    EXPECT_THAT(*run.status, testing::AnyOf(1, 3, 5));
    if (run.status != 5) {
      EXPECT_THAT(run.out + run.err, testing::ContainsRegex("(result|with code) [1-9][0-9]*"));
    }
    // Where a log could be written, it says why in the system's words.
    if (run.log.find("StartContext") != std::string::npos) {
      EXPECT_THAT(run.log, testing::ContainsRegex("\\| F \\|[^\n]*Too many open files")) << run.log;
      // The program names the log that is there, even where it cannot open it again.
      EXPECT_THAT(run.out + run.err, Not(HasSubstr("could be written neither")));
    }
  }
  EXPECT_LE(limit, kHighestLimitTried) << "no limit let the call succeed";
  EXPECT_THAT(failed, Not(testing::IsEmpty())) << "the lowest limit at which the program runs let the call succeed";
}

}  // namespace
}  // namespace veltro::test
