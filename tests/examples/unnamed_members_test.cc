#include "examples/unnamed_members.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace veltro {
namespace {

using Event = UnnamedMembers::Event;

// A second of the minute that the cases take place in, local, as the log tells time.
std::string LoggedTime(int second) {
  char time[32];
  std::snprintf(time, sizeof time, "2026/12/30 10:00:%02d.000", second);
  return time;
}

UnnamedMembers::Time At(int second) {
  std::tm local{.tm_sec = second, .tm_min = 0, .tm_hour = 10, .tm_mday = 30, .tm_mon = 11, .tm_year = 126};
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// What happens, in order: a line of the log at a second, the log's file starting over, or an event that the host is
// told of at a second (its half, after that second's lines). The log is read as each event comes.
struct Step {
  enum Kind { kLine, kStartOver, kEvent } kind;
  int second = 0;
  std::string text;  // of a line
  Event event = Event::kOther;
  size_t unnamed = 0;
  size_t named = 0;
};

Step Line(int second, std::string text) { return {Step::kLine, second, std::move(text)}; }
// Found as the log is read at a second, having been read to its end at an earlier one.
Step StartOver(int since) { return {Step::kStartOver, since}; }
Step Told(int second, Event event, size_t unnamed, size_t named = 0) {
  return {Step::kEvent, second, {}, event, unnamed, named};
}

const std::string kGivenUp7 = "ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = 7.";
const std::string kGivenUp8 = "ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = 8.";
const std::string kListed7 = "OnUserJoin. identifier = , tiny id = 7, cFlag = 0x0.";

// The log counts each member once by its tiny id; the host's events count where the log holds no line of the time
// that they came, less those named meanwhile; and a member counted from the log alone has its line on why.
TEST(UnnamedMembersTest, CountsFromTheLogAndFromTheHostsEventsWhereTheLogHoldsNoLine) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    size_t total;
    size_t beyond_log;
    std::optional<std::string> cause;
  } kCases[] = {
      {"the log took every line",
       {Line(1, "entered"), Line(5, kGivenUp7), Told(5, Event::kEnter, 1), Line(9, "left")},
       1,
       0,
       kGivenUp7},
      {"the log took no line after the entry", {Line(1, "entered"), Told(5, Event::kEnter, 1)}, 1, 1, std::nullopt},
      {"the log could not be written",
       {Told(5, Event::kEnter, 1), Told(6, Event::kEnter, 1), Told(7, Event::kExit, 1), Told(8, Event::kEnter, 1)},
       2,
       2,
       std::nullopt},
      {"one who comes back while the log takes no line",
       {Line(1, "entered"), Told(5, Event::kEnter, 1), Told(6, Event::kExit, 1), Told(7, Event::kEnter, 1)},
       1,
       1,
       std::nullopt},
      {"one named when asked again",
       {Line(1, "entered"), Line(5, kGivenUp7), Told(5, Event::kEnter, 1), Line(6, kGivenUp8),
        Told(6, Event::kEnter, 1), Line(7, "identifier = carol, tiny id = 8."), Told(7, Event::kExit, 1),
        Told(7, Event::kEnter, 0, 1), Line(9, "left")},
       1,
       0,
       kGivenUp7},
      {"one named when asked again while the log takes no line",
       {Line(1, "entered"), Told(5, Event::kEnter, 1), Told(6, Event::kEnter, 1), Told(7, Event::kExit, 1),
        Told(7, Event::kEnter, 0, 1)},
       1,
       1,
       std::nullopt},
      {"one who leaves as another enters by name is not taken for one named",
       {Line(1, "entered"), Told(5, Event::kEnter, 1), Told(6, Event::kExit, 1), Told(6, Event::kOther, 0),
        Told(6, Event::kEnter, 0, 1)},
       1,
       1,
       std::nullopt},
      {"the file started over after the member was told",
       {Line(1, "entered"), Line(5, kGivenUp7), Told(5, Event::kEnter, 1), StartOver(5), Line(6, "after")},
       1,
       0,
       kGivenUp7},
      {"the file started over and lost the lines on the member",
       {Line(1, "entered"), Line(2, "settled"), StartOver(2), Line(1, "the entry again, as it stood"),
        Told(5, Event::kEnter, 1), Line(8, "after")},
       1,
       1,
       std::nullopt},
      {"one listed whose naming the log could not take",
       {Line(1, kListed7), Told(5, Event::kEnter, 0, 1)},
       0,
       0,
       std::nullopt},
      {"one listed whose giving up the log could not take",
       {Line(1, kListed7), Told(5, Event::kEnter, 1)},
       1,
       0,
       std::nullopt},
      {"the lines held back as the file started over are no loss",
       {Line(1, "entered"), Line(5, kGivenUp7), StartOver(3), Line(5, "held back"), Told(5, Event::kEnter, 1),
        Line(8, "after")},
       1,
       0,
       kGivenUp7},
  };
  for (const auto& [name, steps, total, beyond_log, cause] : kCases) {
    SCOPED_TRACE(name);
    UnnamedMembers members;
    for (const Step& step : steps) {
      if (step.kind == Step::kLine) members.Read({LoggedTime(step.second), step.text});
      if (step.kind == Step::kStartOver) members.StartOver(At(step.second) + std::chrono::milliseconds(500));
      if (step.kind == Step::kEvent) {
        members.Told(step.event, step.unnamed, step.named, At(step.second) + std::chrono::milliseconds(500));
      }
    }
    const UnnamedMembers::Count count = members.Counted(At(59));
    EXPECT_EQ(count.total(), total);
    EXPECT_EQ(count.beyond_log, beyond_log);
    EXPECT_EQ(count.cause, cause);
  }
}

}  // namespace
}  // namespace veltro
