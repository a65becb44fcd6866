#include "zorsdk/members/user_info_mgr.h"

#include <thread>

#include "keel/text.h"
#include "tests/zorsdk/commands/fakes.h"

namespace veltro::test {
namespace {

using Entries = std::vector<tagUserInfo>;

constexpr uint8_t kListening = 4;
constexpr char kPushAnswer[] = "1A: 00 00 00 00";

tagUserInfo Member(uint64_t uin, uint8_t flag = kListening) { return {uin, flag}; }
tagUserInfo Add(uint64_t uin) { return {uin, kListening, 0, kUserAdded}; }
tagUserInfo Delete(uint64_t uin) { return {uin, 0, 0, kUserDeleted}; }
tagUserInfo Update(uint64_t uin, uint8_t flag) { return {uin, flag, 0, kUserUpdated}; }

std::string Ids(const UserList& users) {
  std::string ids;
  for (const tagZorUserInfo& user : users) ids += std::to_string(user.uin);
  return ids;
}

std::string FetchOf(uint32_t list_seq) { return Packet(0x0B, kl::Format("%08X", list_seq).c_str()); }

std::string EntryHex(const tagUserInfo& entry) {
  return kl::Format("%016llX %02X %02X", static_cast<unsigned long long>(entry.uin), entry.cFlag, entry.cClientType);
}

// Ids are single digits, and a list of them is written without blanks.
class UserInfoMgrTest : public CommandTest {
 public:
  void OnServerRefused(uint16_t reply_command, int32_t result) { events_.Add(Line("refused", reply_command, result)); }
  void OnUserDelete(const UserList& users) { events_.Add("left " + Ids(users)); }
  void OnUserInfoUpdate(const UserList& users) { events_.Add("updated " + Ids(users)); }
  void OnUserPosChanged(const UserList& users) { events_.Add("order " + Ids(users)); }

  void OnUserJoin(const UserList& users) {
    events_.Add("joined " + Ids(users));
    if (on_join_) on_join_();
  }

 protected:
  bool Push(const std::string& hex) {
    bool decoded = false;
    RunOnAndWait(processor_->work_task, [&] { decoded = manager_->OnRecv0x19ScPush({.bufBody = Hex(hex)}); });
    return decoded;
  }

  void Push(uint32_t list_seq, const Entries& changes) {
    std::string hex = kl::Format("%04zX %08X", changes.size(), list_seq);
    for (const tagUserInfo& change : changes) hex += kl::Format("%04X", change.wChangeKind) + EntryHex(change);
    EXPECT_TRUE(Push(hex + "00000000"));
  }

  void AnswerFetch(uint32_t list_seq, const Entries& members) {
    std::string hex = kl::Format("00000000 %08X %04zX", list_seq, members.size());
    for (const tagUserInfo& member : members) hex += EntryHex(member);
    processor_->Answer(hex + "00000000");
  }

  // Leaves the manager with that list, and nothing noted.
  void Hold(uint32_t list_seq, const Entries& members) {
    ASSERT_TRUE(manager_->FetchUserInfo());
    AnswerFetch(list_seq, members);
    Events();
    Wire();
  }

  std::function<void()> on_join_;
  CKLRefSinkPtr<CZorUserInfoSink<UserInfoMgrTest>> sink_{this};
  CScopePtr<CZorUserInfoMgr> manager_ = MakeRef<CZorUserInfoMgr>(proxy_, sink_.get());
};

TEST_F(UserInfoMgrTest, ANewListRaisesItsDifferencesInOrder) {
  const std::pair<Entries, Lines> steps[] = {
      {{Member(7), Member(5), Member(6)}, {"joined 567", "order 756"}},
      {{Member(7), Member(5), Member(6)}, {}},
      {{Member(6), Member(5), Member(7)}, {"order 657"}},
      {{Member(6), Member(5), {7, kListening, 9}}, {"updated 7"}},
      {{Member(2), Member(5, 1), Member(1)}, {"left 67", "updated 5", "joined 12", "order 251"}},
      {{Member(8), Member(9)}, {}},  // without the own id
      {{Member(2, 0), Member(5, 1), Member(1), Member(2)}, {"order 512"}},
  };
  for (const auto& [members, events] : steps) {
    manager_->ResetUserList(members);
    EXPECT_EQ(Events(), events);
  }
}

TEST_F(UserInfoMgrTest, AnswersQueries) {
  manager_->ResetUserInfoArray({{7, 0x14, 3}, {5, kListening}, {6, 1}});
  EXPECT_EQ(Ids(manager_->GetUserList()), "567");
  EXPECT_EQ(Ids(manager_->GetVideoUserList()), "67");
  EXPECT_EQ(Line(manager_->GetUserCount(), manager_->GetVideoUserCount()), "3 2");
  EXPECT_EQ(manager_->GetUserInfo(7), (tagZorUserInfo{7, 0x14, 3, 1}));
  EXPECT_FALSE(manager_->GetUserInfo(8));
}

TEST_F(UserInfoMgrTest, EachKindOfChange) {
  Hold(10, {Member(6), Member(5), Member(7)});
  const std::pair<Entries, Lines> steps[] = {
      {{Add(1)}, {"joined 1", "order 6571"}},
      {{Add(6)}, {"order 5716"}},
      {{Update(7, 1)}, {"updated 7"}},
      {{Update(7, kMainVideoLeaving)}, {"updated 7"}},
      {{Update(7, 1)}, {"updated 7", "order 5167"}},
      {{Update(2, 1), Delete(1)}, {"left 1", "joined 2", "order 5672"}},
      {{Delete(5), Delete(9), {6, 1, 0, 4}}, {}},
  };
  uint32_t list_seq = 10;
  for (const auto& [changes, events] : steps) {
    Push(++list_seq, changes);
    EXPECT_EQ(Events(), events) << list_seq;
    EXPECT_EQ(Wire(), Lines{kPushAnswer});
  }
}

TEST_F(UserInfoMgrTest, ARefusedListDoesNotDisturbTheOrderOfLaterArrivals) {
  Hold(10, {Member(5), Member(6), Member(7)});
  manager_->ResetUserList(Entries{Member(8)});
  Push(11, {Add(1)});
  EXPECT_EQ(Events(), (Lines{"joined 1", "order 5671"}));
}

TEST_F(UserInfoMgrTest, PushesAreAppliedInSequenceAndOnce) {
  Hold(10, {Member(5)});
  Push(12, {Add(2)});
  Push(10, {Add(9)});
  EXPECT_EQ(Events(), Lines{});
  Push(11, {Add(1)});
  Push(11, {Add(8)});
  EXPECT_EQ(Events(), (Lines{"joined 1", "order 51", "joined 2", "order 512"}));
  Elapse(6s, 1s);
  EXPECT_EQ(Wire(), Lines(4, kPushAnswer));
}

TEST_F(UserInfoMgrTest, AGapThatStaysOpenIsHealedByAFetch) {
  Hold(10, {Member(5)});
  Push(13, {Add(3)});
  Elapse(3s, 1s);
  Push(11, {Add(1)});  // progress starts the wait anew
  Elapse(3s, 1s);
  Push(14, {Add(4)});  // another early one does not
  Elapse(1999ms, 1s);
  EXPECT_EQ(Wire(), Lines(3, kPushAnswer));
  Elapse(1ms, 1ms);
  EXPECT_EQ(Wire(), Lines{FetchOf(11)});
  Events();

  AnswerFetch(12, {Member(5), Member(1), Member(2)});
  EXPECT_EQ(Events(), (Lines{"joined 2", "order 512"})) << "the parked pushes were given up";
}

TEST_F(UserInfoMgrTest, PushesWaitForAFetchThatIsOut) {
  Hold(10, {Member(5)});
  ASSERT_TRUE(manager_->FetchUserInfo());
  EXPECT_FALSE(manager_->FetchUserInfo());
  Push(11, {Add(9)});
  Push(13, {Add(3)});
  Push(15, {Add(4)});
  EXPECT_EQ(Events(), Lines{});
  AnswerFetch(12, {Member(5), Member(2)});
  EXPECT_EQ(Events(), (Lines{"joined 2", "order 52", "joined 3", "order 523"}));

  Wire();
  Elapse(5s, 1s);
  EXPECT_EQ(Wire(), Lines{FetchOf(13)});
  Push(14, {Add(1)});
  AnswerFetch(13, {});
  EXPECT_EQ(Events(), (Lines{"joined 1", "order 5231"})) << "an empty list leaves the members as they are";
}

TEST_F(UserInfoMgrTest, OnlySoManyPushesAreParked) {
  Hold(0, {Member(5)});
  for (uint32_t i = 0; i < CZorUserInfoMgr::kMaxParkedPushes + 5; ++i) Push(2 + i, {});
  Push(1, {});
  Wire();
  ASSERT_TRUE(manager_->FetchUserInfo());
  EXPECT_EQ(Wire(), Lines{FetchOf(CZorUserInfoMgr::kMaxParkedPushes)});
}

TEST_F(UserInfoMgrTest, AListCutShortChangesNothing) {
  Hold(10, {Member(5), Member(6)});
  EXPECT_FALSE(Push("0002 0000000B 0001 0000000000000007 0400 0001 00000000"));
  EXPECT_FALSE(Push("0001 0000"));
  EXPECT_EQ(Wire(), Lines{});
  ASSERT_TRUE(manager_->FetchUserInfo());
  processor_->Answer("00000000 0000000C 0002 0000000000000005 0400 0000000000000006");
  EXPECT_EQ(Events(), Lines{});

  // The value after the entries may be missing.
  EXPECT_TRUE(Push("0001 0000000B 0001 0000000000000007 0400"));
  ASSERT_TRUE(manager_->FetchUserInfo());
  processor_->Answer("00000000 0000000C 0001 0000000000000005 0400");
  EXPECT_EQ(Events(), (Lines{"joined 7", "order 567", "left 67", "order 5"}));
}

TEST_F(UserInfoMgrTest, FetchesAtItsIntervalUntilStopped) {
  manager_->SetFetchInterval(20000);
  EXPECT_EQ(Wire(), Lines{FetchOf(0)});
  EXPECT_EQ(processor_->Oldest().command.delivery, CsDelivery::kDirect);
  AnswerFetch(10, {Member(5)});
  Elapse(19s, 1s);
  EXPECT_EQ(Wire(), Lines{});
  Elapse(1s, 1s);
  EXPECT_EQ(Wire(), Lines{FetchOf(10)});
  AnswerFetch(10, {});
  Events();

  manager_->SetFetchInterval(0);
  EXPECT_FALSE(manager_->FetchUserInfo());
  Push(11, {Add(1)});
  Elapse(40s, 10s);
  EXPECT_EQ(Wire(), Lines{});
  EXPECT_EQ(Events(), Lines{});
}

// They say nothing of the member itself, which is still in the room and stays in the list.
TEST_F(UserInfoMgrTest, TooManyFailedFetchesInARowClearTheList) {
  Hold(10, {Member(6), Member(5)});
  const auto fail = [&](int times) {
    for (; times > 0; --times) {
      EXPECT_TRUE(manager_->FetchUserInfo());
      times % 2 ? processor_->TimeOut() : processor_->Answer("00000000 00000000 0001");
    }
    return Events();
  };
  EXPECT_EQ(fail(5), Lines{}) << "no limit is set";

  manager_->SetMaxFetchFail(3);
  for (const int32_t harmless : {-15, -9}) {
    ASSERT_TRUE(manager_->FetchUserInfo());
    processor_->Answer("", harmless);
    EXPECT_EQ(fail(2), Lines{});
  }
  EXPECT_EQ(fail(1), (Lines{"left 6", "order 5"}));
  EXPECT_EQ(Ids(manager_->GetUserList()), "5");
  Wire();
  EXPECT_EQ(fail(1), Lines{});
  EXPECT_EQ(Wire(), Lines{FetchOf(0)});
  Push(1, {Add(7)});
  EXPECT_EQ(Events(), (Lines{"joined 7", "order 57"}));
}

TEST_F(UserInfoMgrTest, AServerThatRefusesTheMemberClearsTheListAtOnce) {
  for (const int32_t code : {-8, -10, -11, -12}) {
    Hold(10, {Member(5)});
    ASSERT_TRUE(manager_->FetchUserInfo());
    processor_->Answer("", code);
    EXPECT_EQ(Events(), (Lines{"left 5", "order ", Line("refused", 0x0C, code)}));
  }
}

TEST_F(UserInfoMgrTest, ASeededListIsSilentAndTheNextFetchRaisesOnlyWhatDiffers) {
  manager_->SetFetchInterval(0);
  manager_->SeedUserList({{5, kListening, 0, 8}, {6, kListening, 0, 3}});
  EXPECT_EQ(Ids(manager_->GetUserList()), "56");
  manager_->SetFetchInterval(20000);
  EXPECT_EQ(Wire(), Lines{FetchOf(0)});
  AnswerFetch(40, {Member(6), Member(5)});
  EXPECT_EQ(Events(), Lines{});
  Push(41, {Add(1)});
  EXPECT_EQ(Events(), (Lines{"joined 1", "order 651"}));
}

TEST_F(UserInfoMgrTest, AnEventMayQueryTheManagerAndLetGoOfIt) {
  Hold(10, {Member(5)});
  on_join_ = [&] {
    events_.Add(Line("count", manager_->GetUserCount()));
    manager_->SetFetchInterval(0);
    manager_ = nullptr;
  };
  Push(11, {Add(1)});
  EXPECT_EQ(Events(), (Lines{"joined 1", "count 2", "order 51"}));
}

TEST_F(UserInfoMgrTest, OtherThreadsMayUseItWhilePushesArrive) {
  Hold(0, {Member(5)});
  std::jthread other([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      manager_->ResetUserList(Entries{Member(5), Member(6)});
      manager_->SetMaxFetchFail(3);
      EXPECT_TRUE(manager_->GetUserInfo(kSelf));
      std::this_thread::yield();
    }
  });
  for (uint32_t list_seq = 1; list_seq <= 100; ++list_seq) Push(list_seq, {Add(7)});
  other = {};
  Wire();
  ASSERT_TRUE(manager_->FetchUserInfo());
  EXPECT_EQ(Wire(), Lines{FetchOf(100)});
}

}  // namespace
}  // namespace veltro::test
