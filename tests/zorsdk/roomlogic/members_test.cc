// The member list, as the server's pushes and the fetches keep it.
#include "tests/zorsdk/roomlogic/room_fixture.h"

namespace veltro::test {
namespace {

class MembersTest : public RoomTest {
 protected:
  void SetUp() override {
    server_.AddMember(kRoom, kAlice);
    Enter();
  }
};

TEST_F(MembersTest, FollowsJoinsChangesAndLeaves) {
  server_.AddMember(kRoom, kBob);
  EXPECT_TRUE(Saw({"join 9", "order 8,7,9"}));
  server_.AddMember(kRoom, kAlice, service::kVideoOn, 3);
  EXPECT_TRUE(Saw({"update 8"}));
  EXPECT_TRUE(Saw(witness_.pushes, {"video 8"}));

  EXPECT_EQ(room()->GetUserCount(), 3u);
  EXPECT_EQ(room()->GetVideoUserCount(), 1u);
  EXPECT_EQ(room()->GetVideoUserList(), UserList{room()->GetUserInfo(kAlice).value()});
  EXPECT_EQ(room()->GetUserInfo(kAlice)->cClientType, 3);

  server_.RemoveMember(kRoom, kAlice);
  EXPECT_TRUE(Saw({"leave 8", "order 7,9"}));
  EXPECT_EQ(room()->GetUserInfo(kAlice), std::nullopt);
  RoundTrip();
  EXPECT_EQ(server_.Count(cmd::kMembersPush + 1), 3u);
}

TEST_F(MembersTest, AppliesPushesInTheServersOrder) {
  server_.Inject(cmd::kMembersPush, {.hold = true});
  server_.AddMember(kRoom, kBob);
  server_.RemoveMember(kRoom, kAlice);
  RoundTrip();
  EXPECT_TRUE(Saw({}));

  server_.Release();
  EXPECT_TRUE(Saw({"join 9", "order 8,7,9", "leave 8", "order 7,9"}));
  Elapse(6s);
  EXPECT_EQ(server_.Count(cmd::kFetchMembers), 1u);
}

TEST_F(MembersTest, HealsAGapWithAFetchAndReportsItAsOneChange) {
  server_.Inject(cmd::kMembersPush, {.drop = true});
  server_.AddMember(kRoom, kBob);
  server_.RemoveMember(kRoom, kAlice);
  server_.AddMember(kRoom, kSelf, service::kVideoOn);
  RoundTrip();

  Elapse(4900ms);
  EXPECT_TRUE(Saw({}));
  Elapse(100ms);
  EXPECT_TRUE(Saw({"leave 8", "update 7", "join 9", "order 7,9"}));
}

TEST_F(MembersTest, AListCutShortChangesNothing) {
  server_.Inject(cmd::kFetchMembers, {.truncate = 25});
  ASSERT_TRUE(room()->FetchUserInfo());
  RoundTrip();
  server_.Inject(cmd::kMembersPush, {.truncate = 12});
  server_.AddMember(kRoom, kBob);
  RoundTrip();

  EXPECT_TRUE(Saw({}));
  EXPECT_EQ(room()->GetUserCount(), 2u);
  EXPECT_EQ(server_.Count(cmd::kMembersPush + 1), 0u);
}

TEST_F(MembersTest, ARefusedFetchClearsTheListAndEndsTheRoom) {
  server_.Inject(cmd::kFetchMembers, {.refuse = -12});
  Elapse(20s);
  EXPECT_TRUE(Saw({"leave 7,8", "order none", "refused C: -12"}));
}

}  // namespace
}  // namespace veltro::test
