// Member events merged while they wait for the main thread.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "zorsdk/session/member_batch.h"

namespace veltro {
namespace {

using testing::IsEmpty;

// One event: "+" joined, "-" left, "~" changed, each with the member's id and flag byte.
struct Step {
  char kind;
  uint64_t uin;
  uint8_t flag = 4;
};

struct BatchCase {
  const char* name;
  std::vector<Step> steps;
  std::string told;  // what the client is told, as the same signs
};

std::string Told(const CMemberBatch::Events& events) {
  std::string told;
  const auto add = [&](char kind, const UserList& users) {
    for (const tagZorUserInfo& user : users)
      told += kind + std::to_string(user.uin) + "/" + std::to_string(user.cFlag) + " ";
  };
  add('-', events.left);
  add('~', events.updated);
  add('+', events.joined);
  return told;
}

const BatchCase kCases[] = {
    {"a join and its leave tell nothing", {{'+', 7}, {'-', 7}}, ""},
    {"a leave and a return as before tell nothing", {{'-', 7}, {'+', 7}}, ""},
    {"a leave and a return with a new flag is a change", {{'-', 7}, {'+', 7, 1}}, "~7/1 "},
    {"a join then changes is one join as it is now", {{'+', 7}, {'~', 7, 1}, {'~', 7, 2}}, "+7/2 "},
    {"changes then a leave is the leave", {{'~', 7, 1}, {'-', 7, 1}}, "-7/1 "},
    {"a change, its return and a leave", {{'~', 7, 5}, {'~', 7, 4}, {'-', 7}}, "-7/4 "},
    {"a leave, a return and a leave again", {{'-', 7}, {'+', 7}, {'-', 7}}, "-7/4 "},
    // A change with flag 0 or 5 names a member as leaving: the client removes it, but enters whoever joins.
    {"a join then a leave by a change tells nothing", {{'+', 7}, {'~', 7, 1}, {'~', 7, 5}}, ""},
    {"a leave and a return as one leaving is both", {{'-', 7}, {'+', 7, 0}}, "-7/4 +7/0 "},
    {"several members, each in the order of the lists",
     {{'+', 9}, {'-', 3}, {'~', 5, 1}, {'+', 1}},
     "-3/4 ~5/1 +1/4 +9/4 "},
};

TEST(MemberBatch, EndsWithWhatOneChangeFromTheListHeardToTheLatestWouldTell) {
  for (const BatchCase& row : kCases) {
    CMemberBatch batch;
    for (const Step& step : row.steps) {
      const UserList users{{.uin = step.uin, .cFlag = step.flag}};
      if (step.kind == '+') batch.OnUserJoin(users);
      if (step.kind == '-') batch.OnUserDelete(users);
      if (step.kind == '~') batch.OnUserInfoUpdate(users);
    }
    EXPECT_EQ(Told(batch.Take()), row.told) << row.name;
    EXPECT_EQ(batch.size(), 0u) << row.name;
  }
}

// However many come and go, the batch holds no more than the members that were there or are there now.
TEST(MemberBatch, HoldsNoMoreThanTheRoomAndTheLatestOrder) {
  CMemberBatch batch;
  for (uint64_t visitor = 100; visitor < 100'000; ++visitor) {
    batch.OnUserJoin({{.uin = visitor}});
    batch.OnUserPosChanged(UserList(visitor % 10 + 1, tagZorUserInfo{.uin = visitor}));
    if (visitor % 1000 != 0) batch.OnUserDelete({{.uin = visitor}});
  }
  EXPECT_EQ(batch.size(), 99u);  // those of 1000, 2000, ... stayed
  const CMemberBatch::Events events = batch.Take();
  EXPECT_THAT(events.left, IsEmpty());
  EXPECT_EQ(events.joined.size(), 99u);
  ASSERT_TRUE(events.order);
  EXPECT_EQ(events.order->size(), 99'999 % 10 + 1u);
  EXPECT_FALSE(batch.Take().order);
}

}  // namespace
}  // namespace veltro
