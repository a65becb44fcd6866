// Moving a running call to another server.
#include <thread>

#include "tests/support/captured_log.h"
#include "tests/zorsdk/roomlogic/room_fixture.h"
#include "zorsdk/roomlogic/room_redirect.h"
#include "zorsdk/roomlogic/saved_views.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;

constexpr uint32_t kVideoOnState = 3;
constexpr uint8_t kVideoKind = 2;
constexpr tagZorView kViewOfAlice{kAlice, 240, 320};
constexpr char kAliceRequested[] = "0001 0000000000000008 00F0 0140 00 00000000 00000003";

// The member is in a room with Alice, who sends video.
class RedirectTest : public RoomTest {
 protected:
  void SetUp() override {
    server_.AddMember(kRoom, kAlice, service::kVideoOn);
    Enter();
  }

  bool Redirect() { return RedirectTo({AddressOf(next_)}); }
  bool RedirectTo(const std::vector<tagNetworkAddr>& servers) {
    return proxy().RoomRedirect(kRoom, servers, Hex("CC"));
  }

  void WatchAlice() {
    ASSERT_TRUE(room()->RequestView({&kViewOfAlice, 1}, 3, witness_.on_view()));
    ASSERT_TRUE(Saw({"view 0"}));
  }

  // The new room is entered, and the redirect waits for next_.Release().
  void RedirectUpToTheVideoState() {
    next_.Inject(cmd::kVideoStatePush, {.hold = true}, service::kAlways);
    ASSERT_TRUE(Redirect());
    ASSERT_TRUE(WaitUntil([&] { return room()->GetCurrentServer() == AddressOf(next_); }));
    RoundTrip();
    next_.ClearFaults();
  }

  void RedirectUpToTheSuccess() {
    ASSERT_TRUE(Redirect());
    ASSERT_TRUE(Saw({"redirect 0 progress 0"}));
    RoundTrip();
  }

  // The proxy tells no state while it holds two rooms.
  bool redirecting() const { return proxy().GetRoomState() != kRoomEntered; }
  testing::AssertionResult RunsOut() {
    const bool over = WaitUntil([&] {
      Elapse(100ms);
      return !redirecting();
    });
    return testing::AssertionResult(over);
  }

  void ExpectCallGoesOnThrough(RoomServer& server) {
    ASSERT_FALSE(redirecting());
    EXPECT_EQ(room()->GetCurrentServer(), AddressOf(server));
    RoundTrip();
    server.AddMember(kRoom, kBob);
    EXPECT_TRUE(Saw({"join 9", "order 8,7,9"}));
    server.RemoveMember(kRoom, kBob);
    EXPECT_TRUE(Saw({"leave 9", "order 8,7"}));
    WatchAlice();
    witness_.media.Take();
    server.SendMedia(kRoom, kAlice, MediaBlock(kVideoKind));
    EXPECT_TRUE(Saw(witness_.media, {"kind 2 from 8"}));
    witness_.hellos.Take();
    Elapse(2s);
    EXPECT_THAT(witness_.hellos.Take(1), testing::Not(IsEmpty()));
  }

  RoomServer next_{{.ip = "127.0.0.2", .share_rooms_with = &server_}};
};

TEST_F(RedirectTest, MovesTheCallWithoutAWordButItsStatus) {
  ASSERT_TRUE(room()->ChangeAVState(kVideoOnState, witness_.on_av_state()));
  ASSERT_TRUE(WaitUntil([&] { return room()->GetVideoUserCount() == 2 && witness_.events.size() == 2; }));
  witness_.events.Take();
  WatchAlice();
  witness_.pushes.Take();
  server_.OrderRedirect(kSelf, 42);
  ASSERT_TRUE(Saw(witness_.pushes, {"redirect order 42"}));

  RedirectUpToTheSuccess();
  const service::Request entry = Await(next_, cmd::kPbEnter);
  EXPECT_EQ(entry.key, Hex("CC"));
  EXPECT_EQ(Await(next_, cmd::kChangeState).body.front(), kVideoOnState);
  EXPECT_EQ(Await(next_, cmd::kRequestViews).body, Hex(kAliceRequested));
  EXPECT_EQ(session_->audio_checks, 1);

  // Both rooms carry media for as long as the old one is kept for its video.
  Elapse(19900ms);
  proxy().SendData(MediaBlock(1), 1);
  Await(server_, cmd::kMediaUp);
  Await(next_, cmd::kMediaUp);
  EXPECT_EQ(server_.Count(cmd::kQuit), 0u);
  EXPECT_GT(next_.Count(cmd::kPbHello), 0u);

  Elapse(100ms);
  Await(server_, cmd::kQuit);
  ASSERT_TRUE(RunsOut());
  EXPECT_FALSE(server_.Serves(kSelf));
  EXPECT_TRUE(Saw({}));
  EXPECT_EQ(room()->GetUserCount(), 2u);
  ExpectCallGoesOnThrough(next_);

  // The fetch goes on at the interval that the origin had.
  const size_t fetches = next_.Count(cmd::kFetchMembers);
  Elapse(20s, 1s);
  RoundTrip();
  EXPECT_GT(next_.Count(cmd::kFetchMembers), fetches);
}

TEST_F(RedirectTest, WithoutViewsTheOriginIsLeftAtOnceAndTheWayBackIsOpen) {
  RedirectUpToTheSuccess();
  Elapse(100ms);
  Await(server_, cmd::kQuit);
  ASSERT_TRUE(RunsOut());

  EXPECT_FALSE(Redirect());
  EXPECT_TRUE(Saw({"redirect 1 progress 0"}));
  ASSERT_TRUE(RedirectTo({AddressOf(server_)}));
  ASSERT_TRUE(Saw({"redirect 0 progress 0"}));
  ASSERT_TRUE(RunsOut());
  ExpectCallGoesOnThrough(server_);
}

// Once the new room has taken over, each log file begins with the server that it uses, the first of its list, and not
// with one that it has only listed.
TEST_F(RedirectTest, EachLogFileBeginsWithTheServerInUse) {
  const CapturedLog log;
  RoomServer listed{{.ip = "127.0.0.3", .share_rooms_with = &server_}};
  ASSERT_TRUE(RedirectTo({AddressOf(next_), AddressOf(listed)}));
  ASSERT_TRUE(Saw({"redirect 0 progress 0"}));
  RoundTrip();
  Elapse(100ms);
  Await(server_, cmd::kQuit);
  ASSERT_TRUE(RunsOut());
  ASSERT_EQ(room()->GetCurrentServer(), AddressOf(next_));
  const LoweredLogLimit limit(16 << 10);
  for (int line = 0; line < 200; ++line) ZOR_LOG("next %d %s", line, std::string(100, 'x').c_str());
  const std::string read = log.Read();
  const std::string beginning = read.substr(0, read.find(" | next "));
  EXPECT_THAT(beginning, testing::HasSubstr("| tcp server 127.0.0.2:" + std::to_string(next_.port()) + "\n"));
  EXPECT_THAT(beginning, testing::Not(testing::HasSubstr("127.0.0.3")));
}

TEST_F(RedirectTest, RepeatsTheTextOfTheFirstOption) {
  Enter(false);
  proxy().SaveZorAbilityOption({.dwFlags = EAOF_TEXT | EAOF_AUDIOCAP, .strText = "role"});
  proxy().SaveZorAbilityOption({});
  ASSERT_TRUE(Redirect());
  EXPECT_EQ(Await(next_, cmd::kEnter).body, Hex("0001 000C 0004 726F6C65 00000000"));
}

TEST_F(RedirectTest, SecondStreamsAreAskedForFirstAndCamerasHalfASecondLater) {
  WatchAlice();
  ASSERT_TRUE(room()->RequestView({&kViewOfAlice, 1}, kSubViews, witness_.on_view()));
  ASSERT_TRUE(Saw({"view 0"}));
  server_.AddMember(kRoom, kAlice, service::kVideoOn | kSubVideoScreen);
  ASSERT_TRUE(Saw({"update 8"}));

  RedirectUpToTheSuccess();
  Elapse(400ms);
  RoundTrip();
  EXPECT_EQ(next_.Count(cmd::kRequestViews), 1u);
  EXPECT_EQ(Await(next_, cmd::kRequestViews).body, Hex("0000 00000002"));
  Elapse(100ms);
  EXPECT_EQ(Await(next_, cmd::kRequestViews).body, Hex(kAliceRequested));
}

TEST_F(RedirectTest, ARefusedViewRequestIsNotRepeated) {
  server_.Inject(cmd::kRequestViews, {.hold = true});
  ASSERT_TRUE(room()->RequestView({&kViewOfAlice, 1}, 3, nullptr));
  EXPECT_FALSE(room()->RequestView({}, 3, nullptr));
  Await(cmd::kRequestViews);
  server_.Release();
  RoundTrip();
  EXPECT_FALSE(room()->RequestView(std::vector<tagZorView>(65536), 3, nullptr));

  RedirectUpToTheSuccess();
  EXPECT_EQ(Await(next_, cmd::kRequestViews).body, Hex(kAliceRequested));
}

TEST_F(RedirectTest, AStateAskedOfTheOriginOnTheWayReachesTheNewRoom) {
  const CScopePtr<IZorRoomLogic> origin = room();
  RedirectUpToTheVideoState();
  EXPECT_EQ(Await(next_, cmd::kChangeState).body.front(), 0);
  server_.Inject(cmd::kChangeState, {.drop = true}, service::kAlways);
  ASSERT_TRUE(origin->ChangeAVState(kVideoOnState, nullptr));
  next_.Release();
  EXPECT_EQ(Await(next_, cmd::kChangeState).body.front(), kVideoOnState);
}

TEST_F(RedirectTest, ARepeatedStateThatIsStillOutGivesWayToTheClients) {
  next_.Inject(cmd::kChangeState, {.copies = 0});
  RedirectUpToTheSuccess();
  EXPECT_EQ(Await(next_, cmd::kChangeState).body.front(), 0);

  ASSERT_TRUE(room()->ChangeAVState(1, witness_.on_av_state()));
  EXPECT_FALSE(room()->ChangeAVState(kVideoOnState, nullptr)) << "the client's own does not";
  EXPECT_TRUE(Saw({"av state 1: 0"}));
  Elapse(2s);
  RoundTrip();
  EXPECT_EQ(next_.Count(cmd::kChangeState), 2u);
}

TEST_F(RedirectTest, RequestsThatTheOriginNeverAnswersEndAtTheSwap) {
  server_.Inject(cmd::kChangeState, {.drop = true}, service::kAlways);
  server_.Inject(cmd::kRequestViews, {.drop = true}, service::kAlways);
  ASSERT_TRUE(room()->ChangeAVState(1, witness_.on_av_state()));
  ASSERT_TRUE(room()->RequestView({}, 3, witness_.on_view()));
  RedirectUpToTheSuccess();

  Elapse(100ms);
  Await(server_, cmd::kQuit);
  ASSERT_TRUE(WaitUntil([&] {
    Elapse(10ms);
    return !redirecting();
  }));
  EXPECT_THAT(witness_.events.Take(2), testing::UnorderedElementsAre("av state 1: -2", "view -2"));
  Elapse(11s, 1s);
  EXPECT_TRUE(Saw({}));
}

TEST_F(RedirectTest, AFailureLeavesTheCallAsItWasAndMayBeRetried) {
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* status;
  };
  const auto entering_with = [&](service::Fault fault) {
    next_.Inject(cmd::kPbEnter, fault, service::kAlways);
    ASSERT_TRUE(Redirect());
  };
  const Case cases[] = {
      {"refused", [&] { entering_with({.refuse = -7}); }, "redirect 2 progress 1"},
      {"closed", [&] { entering_with({.close = true}); }, "redirect 3 progress 1"},
      {"unanswered", [&] { entering_with({.drop = true}); }, "redirect 3 progress 1"},
      {"ordered again while entering",
       [&] {
         entering_with({.drop = true});
         EXPECT_FALSE(Redirect());
       },
       "redirect 1 progress 1"},
      {"ordered again when entered",
       [&] {
         RedirectUpToTheVideoState();
         EXPECT_FALSE(Redirect());
         Await(next_, cmd::kQuit);
       },
       "redirect 1 progress 1"},
      {"closed when entered",
       [&] {
         RedirectUpToTheVideoState();
         next_.Disconnect(kSelf);
       },
       "redirect 3 progress 1"},
      {"silent when entered",
       [&] {
         RedirectUpToTheVideoState();
         next_.Inject(service::kAnyCommand, {.drop = true}, service::kAlways);
       },
       "redirect 3 progress 1"},
      {"no abilities to tell",
       [&] {
         session_->knows_its_limits = false;
         ASSERT_TRUE(Redirect());
       },
       "redirect 3 progress 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    ASSERT_TRUE(RunsOut());
    EXPECT_TRUE(Saw({c.status}));
    ASSERT_TRUE(WaitUntil([&] { return !next_.Serves(kSelf); }));
    next_.ClearFaults();
    ExpectCallGoesOnThrough(server_);
  }
  EXPECT_EQ(server_.Count(cmd::kQuit), 0u);

  session_->knows_its_limits = true;
  RedirectUpToTheSuccess();
}

TEST_F(RedirectTest, ANewRoomThatNeverTellsWhoSendsVideoIsLeftAfterAMinute) {
  RedirectUpToTheVideoState();
  next_.Inject(cmd::kVideoStatePush, {.drop = true}, service::kAlways);
  for (int hello = 1; hello < 30; ++hello) {
    Elapse(2s);
    witness_.hellos.Take(1);
    RoundTrip();
  }
  EXPECT_EQ(next_.Count(cmd::kQuit), 0u);

  Elapse(2s);
  Await(next_, cmd::kQuit);
  ASSERT_TRUE(RunsOut());
  EXPECT_TRUE(Saw({"redirect 3 progress 1"}));
  ExpectCallGoesOnThrough(server_);
}

TEST_F(RedirectTest, AnUnexpectedResultOfTheEntryCountsAsARefusal) {
  struct Owner final : IRedirectOwner {
    void OnRedirectSucceeded() override { lines.Add("succeeded"); }
    void OnOriginLeft() override { lines.Add("left"); }
    void OnRedirectFailed(RedirectStatus status) override { lines.Add("failed " + std::to_string(status)); }
    Recorder<std::string> lines;
    WeakOwner<IRedirectOwner> weak{this};
  };
  const auto owner = MakeRef<Owner>();
  const auto room =
      MakeRef<CZorRoomLogic>(kRoom, std::vector{AddressOf(next_)}, ByteSpan(), session_->weak.ref(), witness_.sink());
  tagCsCmdDataReply reply;
  reply.nRetCode = 5;
  for (const auto result : {EZORCALLBACK_SUCCESS, static_cast<EZORCALLBACK_RESULT>(1)}) {
    const auto redirect = MakeRef<CRoomRedirect>(owner->weak.ref(), session_->weak.ref(), room, room);
    redirect->OnRoomRequestCallback(result, &reply, kRoom, false, 0);
    Elapse(100ms);
    EXPECT_TRUE(Saw(owner->lines, {"failed 2"}));
  }
  room->Destroy();
}

TEST_F(RedirectTest, WithoutASavedOptionItFailsAsUnsent) {
  Open({AddressOf(server_)});
  ASSERT_TRUE(Redirect());
  Elapse(100ms);
  EXPECT_TRUE(Saw({"redirect 3 progress 1"}));
}

TEST_F(RedirectTest, ListsAreComparedByAddressAsFarAsTheShorterGoes) {
  const tagNetworkAddr other_port{server_.ip(), 1, false};
  for (const auto& servers : {std::vector{other_port}, {other_port, AddressOf(next_)}, {}}) {
    EXPECT_FALSE(RedirectTo(servers));
    EXPECT_TRUE(Saw({"redirect 1 progress 0"}));
  }
}

TEST_F(RedirectTest, FurtherOrdersDoNotDisturbIt) {
  RedirectUpToTheVideoState();
  EXPECT_FALSE(RedirectTo({{0x7F000003, 9, true}}));
  next_.Release();
  ASSERT_TRUE(Saw({"redirect 0 progress 0"}));

  EXPECT_FALSE(Redirect()) << "the same order, too late to turn back";
  ASSERT_TRUE(RunsOut());
  EXPECT_TRUE(Saw({}));
  ExpectCallGoesOnThrough(next_);
}

TEST_F(RedirectTest, TheOriginMayHangUpOnceTheNewRoomIsEntered) {
  RedirectUpToTheVideoState();
  next_.Release();
  ASSERT_TRUE(Saw({"redirect 0 progress 0"}));
  server_.Disconnect(kSelf);
  ASSERT_TRUE(RunsOut());
  EXPECT_TRUE(Saw({}));
  ExpectCallGoesOnThrough(next_);
}

TEST_F(RedirectTest, TheOriginMayFallSilentAfterTheSuccess) {
  WatchAlice();
  const CScopePtr<IZorRoomLogic> origin = room();
  RedirectUpToTheSuccess();
  server_.Inject(service::kAnyCommand, {.drop = true}, service::kAlways);
  origin->SetBreakupTimeout(1);
  Elapse(6s, 1s);
  EXPECT_TRUE(Saw({}));
}

TEST_F(RedirectTest, TheSwapComesInWhateverStateTheOriginIs) {
  struct Case {
    RoomState state;
    bool connected;
    size_t quits;
  };
  constexpr Case kCases[] = {
      {kRoomRequesting, true, 0},   {kRoomAccepting, true, 1},  {kRoomQuitting, true, 0},
      {kRoomTestingSpeed, true, 0}, {kRoomAccepting, false, 0}, {kRoomEntered, false, 0},
  };
  for (const auto& [state, connected, quits] : kCases) {
    SCOPED_TRACE(testing::Message() << "state " << state << ", connected " << connected);
    Enter();
    const CScopePtr<IRoomLogicControl> origin = room();
    const size_t earlier_quits = server_.Count(cmd::kQuit);
    RedirectUpToTheVideoState();
    if (!connected) {
      server_.Disconnect(kSelf);
      ASSERT_TRUE(WaitUntil([&] { return origin->GetRoomState() == kRoomNone; }));
    }
    origin->SetRoomState(state);
    next_.Release();

    ASSERT_TRUE(RunsOut());
    EXPECT_THAT(witness_.events.Take(), testing::Contains("redirect 0 progress 0"));
    EXPECT_EQ(room()->GetCurrentServer(), AddressOf(next_));
    EXPECT_EQ(std::min<size_t>(server_.Count(cmd::kQuit) - earlier_quits, 1), quits);
    proxy().Destroy();
    ASSERT_TRUE(WaitUntil([&] { return server_.Members(kRoom).size() == 1; }));
  }
}

TEST_F(RedirectTest, LosingBothRoomsEndsTheCall) {
  const CScopePtr<IZorRoomLogic> origin = room();
  RedirectUpToTheVideoState();
  server_.Disconnect(kSelf);
  ASSERT_TRUE(WaitUntil([&] { return origin->GetRoomState() == kRoomNone; }));
  const CScopePtr<IZorRoomLogic> next = room();
  next_.Disconnect(kSelf);
  ASSERT_TRUE(WaitUntil([&] { return next->GetRoomState() == kRoomNone; }));
  EXPECT_TRUE(Saw({}));

  Elapse(100ms);
  EXPECT_TRUE(Saw({"redirect 3 progress 1", "breakup", "state 3>0"}));
}

TEST_F(RedirectTest, LosingTheNewRoomAfterTheSuccessEndsTheCall) {
  RedirectUpToTheSuccess();
  next_.Disconnect(kSelf);
  EXPECT_TRUE(Saw({"breakup", "state 3>0"}));
}

TEST_F(RedirectTest, UntilTheSwapOnlyTheOriginSpeaksOfHellosAndPrivileges) {
  RedirectUpToTheVideoState();
  witness_.pushes.Take();
  next_.ChangePrivilege(kSelf, 1, 2);
  next_.Push(kSelf, 0x51);
  RoundTrip();
  EXPECT_TRUE(Saw(witness_.pushes, {"other 51 path 0: "}));

  Elapse(2s);
  Await(next_, cmd::kPbHello);
  RoundTrip();
  EXPECT_EQ(witness_.hellos.Take(1).size(), 1u);
}

TEST_F(RedirectTest, LeavingAtAnyMomentCompletesOnceAndQuitsEveryRoom) {
  const std::pair<const char*, std::function<void()>> moments[] = {
      {"at the start", [&] { ASSERT_TRUE(Redirect()); }},
      {"entered", [&] { RedirectUpToTheVideoState(); }},
      {"succeeded", [&] { RedirectUpToTheSuccess(); }},
      {"the origin is quitting",
       [&] {
         server_.Inject(cmd::kQuit, {.copies = 0});
         RedirectUpToTheSuccess();
         Elapse(100ms);
       }},
      {"the origin has quit",
       [&] {
         const CScopePtr<IZorRoomLogic> origin = room();
         RedirectUpToTheSuccess();
         Elapse(100ms);
         ASSERT_TRUE(WaitUntil([&] { return origin->GetRoomState() == kRoomNone; }));
       }},
      {"giving up",
       [&] {
         next_.Inject(cmd::kQuit, {.copies = 0});
         RedirectUpToTheVideoState();
         ASSERT_FALSE(Redirect());
       }},
  };
  for (const auto& [name, reach] : moments) {
    SCOPED_TRACE(name);
    Enter();
    reach();

    // Nothing but the registry holds the session now.
    const WeakRef<IRoomSession> session = session_->weak.ref();
    proxy().Close(0, witness_.on_quit());
    EXPECT_FALSE(Redirect());
    session_ = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      Elapse(100ms);
      return !session->GetHost();
    }));
    Lines results = witness_.events.Take();
    std::erase_if(results, [](const std::string& line) { return line.starts_with("state"); });
    EXPECT_THAT(results, ElementsAre("quit 0"));
    ASSERT_TRUE(WaitUntil([&] { return server_.Members(kRoom).size() == 1; }));
  }
}

TEST_F(RedirectTest, TheSessionOutlivesTheSlowerOfTwoQuits) {
  RedirectUpToTheSuccess();
  const CScopePtr<IZorRoomLogic> next = room();
  server_.Inject(cmd::kQuit, {.hold = true});
  proxy().Close(0, witness_.on_quit());
  session_ = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return next->GetRoomState() == kRoomNone; }));

  Await(server_, cmd::kQuit);
  server_.Release();
  EXPECT_TRUE(Saw({"state 4>0", "quit 0"}));
}

TEST_F(RedirectTest, OtherThreadsMayUseTheRoomThroughTheSwapAndToTheEnd) {
  std::atomic<size_t> rounds = 0;
  const std::jthread media([&, rooms = session_->proxy](std::stop_token stop) {
    for (; !stop.stop_requested(); ++rounds) {
      rooms->SendData(MediaBlock(1), 1);
      server_.SendMedia(kRoom, kAlice, MediaBlock(1));
      if (const auto room = rooms->GetCurrentRoomLogic()) {
        EXPECT_NE(room->GetNetStatistics().stServer.wPort, 0);
        EXPECT_LE(room->GetUserList().size(), 2u);
      }
    }
  });

  RedirectUpToTheSuccess();
  ASSERT_TRUE(RunsOut());
  const size_t blocks = next_.Count(cmd::kMediaUp);
  EXPECT_TRUE(WaitUntil([&] { return next_.Count(cmd::kMediaUp) > blocks; }));

  proxy().Destroy();
  witness_.media.Take();
  const size_t at_the_end = rounds;
  EXPECT_TRUE(WaitUntil([&] { return rounds > at_the_end + 10; }));
  EXPECT_TRUE(Saw(witness_.media, {}));
}

TEST(SavedViewsTest, OnlyViewsOfMembersWhoStillSendAreRepeated) {
  const tagZorView alice{kAlice, 240, 320};
  const tagZorView small_alice{kAlice, 144, 192};
  const tagZorView bob{kBob, 240, 320};
  const SavedViews saved = {{0, {bob}}, {1, {alice}}, {3, {small_alice, bob}}};
  LogRepeats lines;

  EXPECT_EQ(PlanViewReplay(saved, UserList{{kBob, 0x01}, {kAlice, 0x11}, {10, 0x01}}, lines),
            (ViewReplay{.main = {3, {bob, alice}}}));
  EXPECT_EQ(PlanViewReplay(saved, UserList{{kAlice, 0x02}}, lines), ViewReplay());
  EXPECT_EQ(PlanViewReplay({{2, {}}}, UserList{{kBob, 0x34}}, lines), ViewReplay{.sub_flags = 2});
  EXPECT_EQ(PlanViewReplay({{2, {bob}}}, UserList{{kBob, 0x81}}, lines), ViewReplay());
}

}  // namespace
}  // namespace veltro::test
