#include "examples/unnamed_members.h"

#include <gtest/gtest.h>
#include <malloc.h>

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

// `members` from tiny id 100 on, each listed with its name not yet known, as the line before tells, and then named,
// after `before`.
std::vector<Step> NamedLater(std::vector<Step> before, int members) {
  for (int i = 0; i < members; ++i) {
    const std::string id = std::to_string(100 + i);
    before.push_back(Line(20, "GetOpenId. failed. tinyId = " + id));
    before.push_back(Line(20, "OnUserJoin. identifier = , tiny id = " + id + ", cFlag = 0x0."));
  }
  for (int i = 0; i < members; ++i) {
    before.push_back(Line(30, "identifier = m" + std::to_string(i) + ", tiny id = " + std::to_string(100 + i) + "."));
  }
  return before;
}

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
       3,
       3,
       std::nullopt},
      // As one who came back would be told of: each counts.
      {"two who come one after the other while the log takes no line",
       {Line(1, "entered"), Told(5, Event::kEnter, 1), Told(6, Event::kExit, 1), Told(7, Event::kEnter, 1)},
       2,
       2,
       std::nullopt},
      // The log took the listing of bob and the first line of his look-up, and nothing after: he was named later.
      {"one listed whom the host was told of by name while the log takes no line is not quoted",
       {Line(1, "entered"), Line(2, "OnUserJoin. identifier = , tiny id = 81, cFlag = 0x0."),
        Line(2, "GetOpenId. failed. tinyId = 81"), Told(3, Event::kEnter, 0, 1), Told(10, Event::kEnter, 1),
        Told(20, Event::kExit, 1), Told(25, Event::kEnter, 1), Told(35, Event::kExit, 1)},
       2,
       2,
       std::nullopt},
      {"a member named later is not quoted",
       {Line(1, "OnUserJoin. identifier = , tiny id = 81, cFlag = 0x0."), Line(2, "GetOpenId. failed. tinyId = 81"),
        Line(3, kListed7), Line(4, "GetOpenId. failed. tinyId = 7"), Line(5, "GetOpenId. failed. tinyId = 81"),
        Line(6, "identifier = bob, tiny id = 81."), Line(9, "left")},
       1,
       0,
       "GetOpenId. failed. tinyId = 7"},
      {"a member whose line is followed by many on members named later",
       NamedLater({Line(1, "GetOpenId. failed. tinyId = 7"), Line(1, kListed7)}, 40), 1, 0,
       "GetOpenId. failed. tinyId = 7"},
      {"more members than are kept, each named later", NamedLater({}, 5000), 0, 0, std::nullopt},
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

// However long the call, what it keeps is bounded by what it reports: here a quarter of an hour of 100 new members a
// second whom the service refuses, each gone after 15 s, with every line on them that the log takes, and a minute of
// lines lost as the log's file started over.
TEST(UnnamedMembersTest, KeepsNoMoreForALongerChurn) {
  UnnamedMembers members;
  constexpr int kSeconds = 900;
  constexpr int kPerSecond = 100;
  // Of the heap, which this thread alone uses meanwhile.
  const auto in_use = [] { return mallinfo2().uordblks; };
  size_t after_a_minute = 0;
  size_t most_later = 0;
  uint64_t seq = 0;
  for (int second = 0; second < kSeconds; ++second) {
    const bool is_lost = second >= 400 && second < 460;
    if (second == 460) members.StartOver(At(400));
    char time[32];
    std::snprintf(time, sizeof time, "2026/12/30 %02d:%02d:%02d.000", 10 + second / 3600, second / 60 % 60,
                  second % 60);
    const auto at = At(0) + std::chrono::seconds(second) + std::chrono::milliseconds(500);
    for (int i = 0; i < kPerSecond; ++i) {
      const uint64_t tiny_id = 50'000'000'000 + static_cast<uint64_t>(second) * kPerSecond + i;
      const std::string id = std::to_string(tiny_id);
      const std::string look_up = std::to_string(++seq);
      if (!is_lost) {
        for (const std::string& text :
             {"OnUserJoin. identifier = , tiny id = " + id + ", cFlag = 0x0.",
              "TinyId2OpenId. seq = " + look_up + ", size = 1.", "TinyId2OpenId. id  = " + id + ".",
              "NetworkProxy OnError. m_seq = " + look_up + ", retCode = 6004, desc = 403.",
              "ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = " + id + "."}) {
          members.Read({time, text});
        }
      }
      members.Told(Event::kEnter, 1, 0, at);
      if (second >= 15) members.Told(Event::kExit, 1, 0, at);
    }
    if (second == 60) after_a_minute = in_use();
    if (second > 60) most_later = std::max(most_later, in_use());
  }
  members.Read({"2026/12/30 10:15:00.000", "the stay ended"});
  EXPECT_LT(most_later, after_a_minute + 256 * 1024) << after_a_minute;
  const UnnamedMembers::Count count = members.Counted(At(0) + std::chrono::seconds(kSeconds));
  EXPECT_EQ(count.total(), size_t{kSeconds} * kPerSecond);
  EXPECT_EQ(count.beyond_log, size_t{60} * kPerSecond);
}

}  // namespace
}  // namespace veltro
