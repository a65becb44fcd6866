// A push applied in place tells what a comparison of the whole lists would.
#include <gtest/gtest.h>

#include <random>

#include "zorsdk/members/member_list.h"

namespace veltro {
namespace {

constexpr uint64_t kSelf = 1;

TEST(MemberList, APushAppliedInPlaceTellsWhatAComparisonOfTheListsWould) {
  std::mt19937 random(7);
  std::vector<tagUserInfo> first;
  for (uint64_t uin = kSelf; uin <= 20; ++uin) first.push_back({.uin = uin, .cFlag = 4});
  CMemberList members(first);
  constexpr uint16_t kKinds[] = {kUserAdded, kUserUpdated, kUserDeleted};
  constexpr uint8_t kFlags[] = {0, 1, 4, 5};  // 0 and 5 are leaves, and a return from them moves a member to the end
  for (int push = 0; push < 5000; ++push) {
    std::vector<tagUserInfo> changes(random() % 4 + 1);
    for (tagUserInfo& change : changes) {
      change = {.uin = random() % 30 + 1, .cFlag = kFlags[random() % 4], .wChangeKind = kKinds[random() % 3]};
    }
    const CMemberList before = members;
    const MemberChanges told = members.ApplyAndCompare(changes, kSelf);
    const MemberChanges expected = members.ChangesSince(before);
    ASSERT_EQ(told.left, expected.left) << push;
    ASSERT_EQ(told.updated, expected.updated) << push;
    ASSERT_EQ(told.joined, expected.joined) << push;
    ASSERT_EQ(told.order, expected.order) << push;
    ASSERT_TRUE(members.Find(kSelf));
  }
}

}  // namespace
}  // namespace veltro
