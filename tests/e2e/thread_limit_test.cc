// A host whose user may have only so many threads, in a room with a member who sends sound and pictures: each step
// that cannot have a thread fails with a code or stops with a line that says why, and the program still ends by itself.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "service/service.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/thread_limit.h"

namespace veltro::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int kHighestLimitTried = 96;
constexpr char kRefused[] = "Resource temporarily unavailable";

constexpr int kCallsAtOnce = 8;  // the limits tried side by side, each by a user of its own in a room of its own
constexpr char kStay[] = "3";    // seconds; enough for the other member's pictures to arrive, also under a sanitizer

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
  std::string log;
};

std::string Room(int limit) { return std::to_string(100 + limit); }
std::string Host(int limit) { return "ann" + std::to_string(limit); }
std::string Other(int limit) { return "bob" + std::to_string(limit); }

service::ServiceOptions Members() {
  service::ServiceOptions options;
  for (int limit = 1; limit <= kHighestLimitTried; ++limit) {
    options.members[Host(limit)] = 1000 + limit;
    options.members[Other(limit)] = 2000 + limit;
  }
  return options;
}

// The member who is in the room first and sends sound and pictures there, until the host has gone.
class OtherMember {
 public:
  OtherMember(int limit, const std::string& url)
      : name_(Other(limit)),
        process_({VELTRO_CALL, "--service", url, "--id", name_, "--room", Room(limit), "--mic", "tone", "--speaker",
                  "null", "--camera", "pattern", "--data-dir", data_.path()}) {}

  bool Entered() {
    const auto result = process_.AwaitLine(name_ + ": enter result ");
    return result && *result == "0";
  }

  std::optional<int> Leave() {
    process_.Signal(SIGINT);
    return process_.Wait();
  }

  std::string err() const { return process_.err(); }

 private:
  const TempDir data_;
  const std::string name_;
  ChildProcess process_;
};

// A whole call, from the context's creation to its destruction, by a user who may have `limit` threads.
class CallUnder {
 public:
  CallUnder(int limit, const std::string& url)
      : owned_(chown(data_.path().c_str(), UnusedUser(limit), UnusedUser(limit)) == 0),
        host_(UnderThreadLimit(
                  limit, {VELTRO_CALL, "--service", url, "--id", Host(limit), "--room", Room(limit), "--seconds", kStay,
                          "--mic", "tone", "--speaker", "null", "--camera", "pattern", "--data-dir", data_.path()}),
              {WithoutLeakCheck()}) {
    EXPECT_TRUE(owned_);
  }

  Outcome Wait() {
    Outcome run{host_.Wait(), host_.out(), host_.err()};
    std::error_code missing;
    for (const auto& file : std::filesystem::directory_iterator(data_.path(), missing)) run.log += ReadFile(file);
    return run;
  }

 private:
  const TempDir data_;
  const bool owned_;
  ChildProcess host_;
};

// The calls for `count` limits from `first` on, made side by side, in the order of their limits.
std::vector<Outcome> CallsUnder(int first, int count, const std::string& url) {
  std::vector<std::unique_ptr<OtherMember>> others;
  for (int limit = first; limit < first + count; ++limit) others.push_back(std::make_unique<OtherMember>(limit, url));
  for (const auto& other : others) EXPECT_TRUE(other->Entered());
  std::vector<std::unique_ptr<CallUnder>> calls;
  for (int limit = first; limit < first + count; ++limit) calls.push_back(std::make_unique<CallUnder>(limit, url));
  std::vector<Outcome> outcomes;
  for (const auto& call : calls) outcomes.push_back(call->Wait());
  for (const auto& other : others) EXPECT_EQ(other->Leave(), 0) << other->err();
  return outcomes;
}

TEST(ThreadLimit, EachStepThatCannotHaveAThreadFailsWithACodeOrSaysWhyAndTheProgramEndsByItself) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "a thread limit binds only a user who has no other processes, which takes root to make";
  }
  service::Service service(Members());
  std::vector<int> failed;
  bool ran = false;  // below some limit the program cannot even load its libraries, or the checker's own thread
  bool clean = false;
  for (int first = 1; first <= kHighestLimitTried && !clean; first += kCallsAtOnce) {
    const std::vector<Outcome> outcomes =
        CallsUnder(first, std::min(kCallsAtOnce, kHighestLimitTried + 1 - first), service.url());
    for (int limit = first; limit < first + static_cast<int>(outcomes.size()) && !clean; ++limit) {
      const Outcome& run = outcomes[limit - first];
      if (!ran && run.out.empty()) continue;
      ran = true;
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
  }
  EXPECT_TRUE(clean) << "no limit up to " << kHighestLimitTried << " let the call succeed";
  EXPECT_THAT(failed, Not(testing::IsEmpty())) << "the lowest limit at which the program runs let the call succeed";
}

}  // namespace
}  // namespace veltro::test
