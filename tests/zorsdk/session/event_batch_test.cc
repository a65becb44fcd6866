// Events merged, replaced and bounded while they wait for the main thread.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "zorsdk/session/event_batch.h"

namespace veltro {
namespace {

using Kind = CEventBatch::Kind;

// One event: "+" a join and "-" a leave of the member `number`, "~" a change of it whose flag says leave and "=" one
// that does not, "T" the start and "Q" the end of its speech; any other sign one of the other kinds, whose call tells
// the sign and the number.
struct Step {
  char sign;
  uint32_t number;
};

struct BatchCase {
  const char* name;
  std::vector<Step> steps;
  std::string told;  // the runs of member changes in brackets
};

Kind KindOf(char sign) {
  switch (sign) {
    case 'V':
      return Kind::kVideoState;
    case 'P':
      return Kind::kPrivilege;
    case 'R':
      return Kind::kRedirect;
    case 'S':
      return Kind::kSelfAudio;
    case 'K':
      return Kind::kKickOut;
    default:
      return Kind::kOtherPush;
  }
}

// Each entry adds itself to `told`: a call as its sign and number, a run of member changes in brackets.
void Add(std::string& told, const std::string& what) { told += (told.empty() ? "" : " ") + what; }

void Apply(CEventBatch& batch, const Step& step, std::string& told) {
  const UserList users{{.uin = step.number}};
  if (step.sign == '+') return batch.AddMembers(&CMemberBatch::OnUserJoin, users);
  if (step.sign == '-') return batch.AddMembers(&CMemberBatch::OnUserDelete, users);
  if (step.sign == '~' || step.sign == '=') {
    const uint8_t flag = step.sign == '~' ? kMainVideoLeaving : kMainVideoCamera;
    return batch.AddMembers(&CMemberBatch::OnUserInfoUpdate, {{.uin = step.number, .cFlag = flag}});
  }
  if (step.sign == 'T') return batch.AddSwitch({.vecStarted = {step.number}});
  if (step.sign == 'Q') return batch.AddSwitch({.vecStopped = {step.number}});
  batch.Add(KindOf(step.sign), [&told, step] { Add(told, step.sign + std::to_string(step.number)); });
}

void Deliver(CEventBatch& batch, std::string& told) {
  for (CEventBatch::Entry& entry : batch.Take()) {
    if (entry.switches) {
      const tagUserSwitch change = entry.switches->Take();
      std::string speech;
      for (const uint64_t uin : change.vecStarted) Add(speech, "T" + std::to_string(uin));
      for (const uint64_t uin : change.vecStopped) Add(speech, "Q" + std::to_string(uin));
      Add(told, '{' + speech + '}');
      continue;
    }
    if (!entry.members) {
      entry.call();
      continue;
    }
    const CMemberBatch::Events events = entry.members->Take();
    std::string run;
    for (const tagZorUserInfo& user : events.left) Add(run, "-" + std::to_string(user.uin));
    for (const tagZorUserInfo& user : events.joined) Add(run, "+" + std::to_string(user.uin));
    for (const tagZorUserInfo& user : events.updated) Add(run, "~" + std::to_string(user.uin));
    Add(told, '[' + run + ']');
  }
}

const BatchCase kCases[] = {
    {"a later video state replaces the one that waits, after the joins before it",
     {{'+', 1}, {'V', 1}, {'+', 2}, {'V', 2}},
     "[+1 +2] V2"},
    {"a leave after the video state that waits is told after it", {{'V', 1}, {'-', 5}}, "V1 [-5]"},
    {"a leave between two video states is told before the latest", {{'V', 1}, {'-', 5}, {'V', 2}}, "[-5] V2"},
    {"runs that a replaced event parted become one change", {{'+', 1}, {'V', 1}, {'-', 1}, {'V', 2}}, "[] V2"},
    {"each kind that a later event replaces keeps its latest",
     {{'P', 1}, {'R', 1}, {'S', 1}, {'P', 2}, {'R', 2}, {'S', 2}},
     "P2 R2 S2"},
    {"of kick-outs the first stays where it was", {{'K', 1}, {'+', 1}, {'K', 2}}, "K1 [+1]"},
    {"pushes that the room does not know each stay", {{'O', 1}, {'+', 1}, {'O', 2}}, "O1 [+1] O2"},
    {"speech merges into the change that waits, after the joins before it",
     {{'+', 1}, {'T', 1}, {'+', 2}, {'T', 2}},
     "[+1 +2] {T1 T2}"},
    {"a start and its stop tell nothing, and part no runs", {{'+', 1}, {'T', 1}, {'Q', 1}, {'+', 2}}, "[+1 +2]"},
    {"a stop and the start after it tell nothing", {{'Q', 1}, {'T', 1}}, ""},
    {"a leave after the speech that waits is told after it", {{'T', 1}, {'-', 5}}, "{T1} [-5]"},
    {"speech moves past the other kinds that came since", {{'T', 1}, {'V', 1}, {'Q', 2}}, "V1 {T1 Q2}"},
    {"a leave drops the member's speech that waits, and the next speech does not bring it back",
     {{'+', 1}, {'T', 1}, {'-', 1}, {'T', 3}},
     "[] {T3}"},
    {"a leave drops the member's speech but keeps the others'", {{'T', 1}, {'T', 2}, {'-', 1}}, "{T2} [-1]"},
    {"a change whose flag says leave drops the member's speech as a leave does",
     {{'T', 1}, {'~', 1}, {'T', 3}},
     "[~1] {T3}"},
    {"a change that does not say leave keeps the member's speech", {{'T', 1}, {'=', 1}, {'T', 3}}, "[~1] {T1 T3}"},
};

TEST(EventBatch, TellsEachKindInTheOrderTheClientMustHearIt) {
  for (const BatchCase& row : kCases) {
    CEventBatch batch;
    std::string told;
    for (const Step& step : row.steps) Apply(batch, step, told);
    Deliver(batch, told);
    EXPECT_EQ(told, row.told) << row.name;
    EXPECT_EQ(batch.size(), 0u) << row.name;
  }
}

// However many come, a room's worth of member changes and one entry of each kind wait, and of the pushes that the room
// does not know a bounded number, the rest counted; member changes between them stay in their places.
TEST(EventBatch, HoldsNoMoreThanTheRoomAndTheKindsAndSaysWhatItDropped) {
  CEventBatch batch;
  size_t kept = 0;
  for (uint32_t turn = 0; turn < 100'000; ++turn) {
    const UserList visitor{{.uin = 1000 + turn % 50}};
    batch.AddMembers(turn % 4 ? &CMemberBatch::OnUserJoin : &CMemberBatch::OnUserDelete, visitor);
    for (const Kind kind : {Kind::kVideoState, Kind::kPrivilege, Kind::kRedirect, Kind::kSelfAudio, Kind::kKickOut}) {
      batch.Add(kind, [] {});
    }
    kept += batch.Add(Kind::kOtherPush, [] {});
    const uint64_t speaker = 2000 + turn % 50;
    batch.AddSwitch(turn % 3 ? tagUserSwitch{.vecStarted = {speaker}} : tagUserSwitch{.vecStopped = {speaker}});
  }
  EXPECT_EQ(kept, CEventBatch::kOtherPushBound);
  EXPECT_EQ(batch.dropped(), 100'000 - CEventBatch::kOtherPushBound);
  // Each of the pushes kept parts two runs; the other kinds follow the last run.
  EXPECT_EQ(batch.size(), 2 * CEventBatch::kOtherPushBound + 1 + 6);
  std::vector<CEventBatch::Entry> entries = batch.Take();
  ASSERT_TRUE(entries.back().switches);
  EXPECT_LE(entries.back().switches->size(), 50u) << "one change a speaker";
  EXPECT_TRUE(batch.Add(Kind::kOtherPush, [] {})) << "a batch taken has room again";
}

}  // namespace
}  // namespace veltro
