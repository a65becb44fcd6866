#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run_log.h"

// Of a member's name that could not be learnt: the look-up's own failure first, then its outcome, then that the name
// was not known, as of a look-up that had not ended.
inline const std::vector<std::string_view> kUnnamedCauses = {"NetworkProxy OnError. m_seq", "TinyId2OpenId failed",
                                                             "AV_ERR_ENDPOINT_IDENTIFER_IS_NULL",
                                                             "GetOpenId. failed. tinyId = "};

// The members that the room listed and this run could not name, as the log's lines and the host's own events tell.
//
// The log tells one member from another by its tiny id, and of a member that the room listed whether its look-up had
// ended; the host is told of a member only once the member has been named, or its look-up has ended without a name, and
// then without its tiny id. So the log counts each member once however often it came back, and the host's events count
// where the log could not take their lines, as on a full disk, or lost them as its file started over: over each stretch
// of time of which the log holds no line, each member that the host was told of as entering unnamed, less those named
// after the stretch began. There one who came back cannot be told from another, and counts again. Such events first
// settle the members whose look-up the log left open: one entered by name was one of them named, and one entered
// unnamed one of them given up.
//
// What it keeps is bounded, however long the call: the members that count, by tiny id, each with its line on why, up to
// kMostMembers, beyond which those that surely count are only counted and those still looked up are let go; the
// look-ups still out; and of the host's events and the log's stretches, those that a count may still need. One thread
// uses it.
class UnnamedMembers {
 public:
  using Time = std::chrono::system_clock::time_point;

  static constexpr size_t kMostMembers = 4096;

  // Each line of this run, in the order written, and each time the log's file started over before the next: `since`
  // the log was last read to its end, before which every line written had been read.
  void Read(const RunLog::Logged& line);
  void StartOver(Time since);

  // An event that the host was told of, as it came: `unnamed` entered or left with an empty identifier, or `named`
  // other members entered by name. The room tells of a member that it names when asked again as one unnamed who leaves
  // and then one named who enters, in the next event.
  enum class Event { kEnter, kExit, kOther };
  void Told(Event event, size_t unnamed, size_t named, Time at);

  struct Count {
    size_t logged = 0;                 // by tiny id, as the log tells
    size_t unended = 0;                // of those, whose look-up had not ended as the stay did, or as they left
    size_t beyond_log = 0;             // more, of whom the host was told while the log took no line
    std::optional<std::string> cause;  // the likeliest of kUnnamedCauses on one of those the log tells
    size_t total() const { return logged + beyond_log; }
  };
  // A look-up takes a moment: one that is still out, and has not failed, counts only for a member listed before
  // `settled`, and for none without it.
  Count Counted(const std::optional<Time>& settled) const;

 private:
  // A member that the log told of as unnamed, and has not named since, with the likeliest line on why: the first of
  // kUnnamedCauses, and the latest of that kind.
  struct Member {
    Time listed = Time::max();  // Time::min() where the log's time cannot be read; max() where it was not listed
    bool is_failed = false;     // a look-up of it failed at least once
    bool is_given_up = false;
    size_t cause_kind = kUnnamedCauses.size();  // in kUnnamedCauses; its size where no line tells why
    uint64_t cause_order = 0;                   // of the lines on why, as they came
    std::string cause;
  };
  // The host's counts after an event: the members it has been told of as entering unnamed, as named after they were
  // unnamed, and the others entered by name.
  struct Count_ {
    Time at;
    size_t entered_unnamed = 0;
    size_t named = 0;
    size_t entered = 0;
  };
  static constexpr size_t kMostLookUps = 1024;  // still out, by number; the oldest are let go
  static constexpr size_t kMostStretches = 64;  // of the log; the oldest two are then taken for one
  static constexpr size_t kMostPending = 4096;  // events not yet placed in a stretch; the oldest two are taken for one

  Member& Note(uint64_t tiny_id);
  void Name(uint64_t tiny_id);
  void Fail(uint64_t seq, const std::string& text);
  void NoteCause(const std::string& text, const std::set<uint64_t>& tiny_ids);
  // Lets go of the events that no count needs any longer.
  void Compact();

  std::map<uint64_t, Member> members_;
  size_t beyond_ = 0;                             // members that counted beyond kMostMembers
  size_t beyond_unended_ = 0;                     // of those, whose look-up had not ended
  std::map<uint64_t, std::set<uint64_t>> asked_;  // the tiny ids of each look-up still out, by its number
  std::vector<uint64_t> asked_order_;             // the numbers of asked_, the oldest first
  std::optional<uint64_t> asking_;                // the look-up whose tiny ids the next lines give
  std::optional<uint64_t> failing_;               // the look-up whose failed try the next line tells
  uint64_t causes_ = 0;                           // lines on why, so far

  // The times that the log holds lines of, as stretches without a loss between their lines: each after a loss from
  // `lost` on, and from its `first` line's time to its `last`.
  struct Stretch {
    Time lost;
    Time first;
    Time last;
  };
  std::vector<Stretch> held_;
  std::optional<Time> over_since_;  // where the file started over since the last line

  std::vector<Count_> told_;  // after the events, of which only the last of each run in one stretch of time counts
  size_t compacted_ = 0;      // how many were kept as they were last let go of
  size_t entered_unnamed_ = 0;
  size_t named_since_ = 0;
  size_t entered_ = 0;
  size_t just_left_ = 0;  // unnamed members that left in the last event
};
