// Getting into a room and out of it.
#include "tests/zorsdk/roomlogic/room_fixture.h"

namespace veltro::test {
namespace {

// Nobody listens there.
tagNetworkAddr DeadServer() { return {0x7F000003, 9, true}; }

// The first parameter chooses the protobuf form over the binary one, the second TCP over UDP, so
// each test runs four times.
class EveryFormTest : public RoomTest, public testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  const bool protobuf_ = std::get<0>(GetParam());
  const bool tcp_ = std::get<1>(GetParam());
};

// Gives readable names: false and true, for instance, become "BinaryTcp".
INSTANTIATE_TEST_SUITE_P(, EveryFormTest, testing::Combine(testing::Bool(), testing::Bool()), [](const auto& info) {
  return std::string(std::get<0>(info.param) ? "Protobuf" : "Binary") + (std::get<1>(info.param) ? "Tcp" : "Udp");
});

TEST_P(EveryFormTest, EntersCarriesMediaBothWaysAndLeaves) {
  Open({AddressOf(server_, tcp_)}, protobuf_);
  // Opening only sets the servers. Until the entry there is no current server, and media is
  // refused instead of being kept for later.
  EXPECT_EQ(room()->GetCurrentServer(), std::nullopt);
  EXPECT_FALSE(room()->SendData(MediaBlock(1), 1));

  ASSERT_TRUE(Request());
  ASSERT_TRUE(Saw({"state 0>1", "state 1>3", "entered new room 500 value 9"}));
  // The form decides the command number of the entry, while the events seen by the owner are the
  // same for both.
  const service::Request entry = Await(protobuf_ ? cmd::kPbEnter : cmd::kEnter);
  EXPECT_EQ(entry.tcp, tcp_);
  EXPECT_EQ(entry.key, Hex("AA BB"));
  EXPECT_EQ(room()->GetNetStatistics().stServer, AddressOf(server_, tcp_));

  proxy().SendData(MediaBlock(1), 1);
  EXPECT_EQ(Await(cmd::kMediaUp).body, MediaBlock(1));
  EXPECT_TRUE(Saw(witness_.pushes, {protobuf_ ? "quality audio video" : "quality flags 844", "video none"}));
  // The member is added only after the entry, so she is not part of the room when it is entered,
  // and her media is still passed on.
  server_.AddMember(kRoom, kAlice);
  server_.SendMedia(kRoom, kAlice, MediaBlock(1));
  EXPECT_TRUE(Saw(witness_.media, {"kind 1 from 8"}));

  proxy().Close(6, witness_.on_quit());
  EXPECT_TRUE(Saw({"state 3>4", "state 4>0", "quit 0"}));
  const service::Request quit = Await(cmd::kQuit);
  // The first word is the 6 given to Close.
  EXPECT_EQ(quit.body, Hex("00000006 00000000"));
  EXPECT_EQ(quit.room_value, service::kRoomValue);
  // The server has taken the member itself out, so the quit had its effect there as well as in the
  // local state.
  EXPECT_EQ(server_.Members(kRoom), std::vector{kAlice});
}

TEST_P(EveryFormTest, AnAcceptBringsTheMembers) {
  server_.AddMember(kRoom, kAlice);
  Open({AddressOf(server_, tcp_)}, protobuf_);
  EXPECT_FALSE(proxy().AcceptRoom(protobuf_, {}, witness_.on_accept())) << "not accepting yet";

  // An accept needs this state to be set first; the same call without it has just returned false.
  proxy().SetRoomState(kRoomAccepting);
  ASSERT_TRUE(proxy().AcceptRoom(protobuf_, {}, witness_.on_accept()));
  // The joined members are listed as 7,8, but the order event puts 8 before 7. The accept also
  // hands over the members, which a request does not.
  EXPECT_TRUE(Saw({"state 0>2", "state 2>3", "join 7,8", "order 8,7", "accepted room 500 with 7,8 value 9"}));

  ASSERT_TRUE(proxy().QuitRoom(0, witness_.on_quit()));
  EXPECT_TRUE(Saw({"state 3>4", "state 4>0", "quit 0"}));
}

using EntryTest = RoomTest;

// Each of the first three servers fails in its own way: no connection, a connection closed at the
// request, and no answer at all. The caller sees none of this, only one entry.
TEST_F(EntryTest, MovesPastDeadClosingAndSilentServersWithOneResult) {
  RoomServer closing;
  closing.Inject(cmd::kPbEnter, {.close = true});
  RoomServer silent;
  silent.Inject(service::kAnyCommand, {.drop = true}, service::kAlways);
  Open({DeadServer(), AddressOf(closing), AddressOf(silent, false), AddressOf(server_)});

  ASSERT_TRUE(Request());
  // The wait for the silent server starts with its request. Moving the clock before the request
  // has arrived would make the times below inexact.
  Await(silent, cmd::kPbEnter);
  // A server has ten seconds to answer. At 9.9 seconds nothing may have happened yet, and the last
  // 0.1 brings the move to the next server.
  Elapse(9900ms);
  EXPECT_TRUE(Saw({"state 0>1"}));
  Elapse(100ms);
  EXPECT_TRUE(Saw({"state 1>3", "entered new room 500 value 9"}));
  EXPECT_EQ(closing.Count(cmd::kPbEnter), 1u);
  // Over datagrams the unanswered request is repeated, ten times in the ten seconds. The closing
  // server got it once.
  EXPECT_TRUE(WaitUntil([&] { return silent.Count(cmd::kPbEnter) == 10; }));

  // The room is a real one, although a connection closed on the way to it.
  ASSERT_TRUE(proxy().StartHello());
  Elapse(2s);
  EXPECT_EQ(witness_.hellos.Take(1).size(), 1u);
}

TEST_F(EntryTest, FailsOnceWhenNoServerIsLeftAndNeverGoesBack) {
  server_.Inject(cmd::kPbEnter, {.close = true});
  Open({DeadServer(), AddressOf(server_)});

  ASSERT_TRUE(Request());
  EXPECT_TRUE(Saw({"state 0>1", "state 1>0", "not entered -2"}));
  // The list is used up by the failed entry, so a new request is refused at the call until servers
  // are set again.
  EXPECT_FALSE(Request());
}

TEST_F(EntryTest, ARefusalIsFinal) {
  RoomServer other;
  server_.Inject(cmd::kPbEnter, {.refuse = -7});
  Open({AddressOf(server_), AddressOf(other)});

  ASSERT_TRUE(Request());
  EXPECT_TRUE(Saw({"state 0>1", "state 1>0", "not entered -1"}));
  // Unlike a closed connection, a refusal is an answer, so the next server is not asked.
  EXPECT_EQ(other.Count(cmd::kPbEnter), 0u);
}

TEST_F(EntryTest, ClosingWhileEnteringCompletesAndALateConsentIsNoEntry) {
  server_.Inject(cmd::kPbEnter, {.hold = true});
  Open({AddressOf(server_)});
  ASSERT_TRUE(Request());
  Await(cmd::kPbEnter);

  proxy().Close(0, witness_.on_quit());
  // There is no room to quit yet, so the close completes with -2 and no quit exchange.
  EXPECT_TRUE(Saw({"state 0>1", "state 1>0", "quit -2"}));
  // The consent arrives after the close. The entry still gets its one result, -1, and the state
  // stays at 0.
  server_.Release();
  EXPECT_TRUE(Saw({"not entered -1"}));
}

TEST_F(EntryTest, EveryCloseCompletesOnce) {
  Open({AddressOf(server_)});
  proxy().Close(0, witness_.on_quit());
  EXPECT_THAT(witness_.events.all(), IsEmpty()) << "never from inside the call";
  EXPECT_TRUE(Saw({"quit -2"}));

  Enter();
  server_.Inject(cmd::kQuit, {.hold = true});
  proxy().Close(0, witness_.on_quit());
  // The second close finds a quit already under way. It completes at once with -2, and the first
  // one gets the server's answer later, so two closes give two results but only one change to
  // state 4.
  proxy().Close(0, witness_.on_quit());
  EXPECT_TRUE(Saw({"state 3>4", "quit -2"}));
  // The answer can only be released once the request is there to be held.
  Await(cmd::kQuit);
  server_.Release();
  EXPECT_TRUE(Saw({"state 4>0", "quit 0"}));
}

TEST_F(EntryTest, AQuitEndsAlsoWithoutAnAnswer) {
  Enter();
  server_.Inject(cmd::kQuit, {.close = true});
  proxy().Close(0, witness_.on_quit());
  EXPECT_TRUE(Saw({"state 3>4", "state 4>0", "quit -2"}));

  Enter(true, false);
  // Over datagrams a request can be sent again, so dropping just one copy would not keep the quit
  // unanswered.
  server_.Inject(cmd::kQuit, {.drop = true}, service::kAlways);
  proxy().Close(0, witness_.on_quit());
  Elapse(10s);
  EXPECT_TRUE(Saw({"state 3>4", "state 4>0", "quit -2"}));
}

TEST_F(EntryTest, AConnectionClosedInsideTheRoomIsOneBreakupAndEndsTheCommands) {
  Enter();
  server_.Inject(cmd::kChangeState, {.close = true});
  ASSERT_TRUE(room()->ChangeAVState(3, witness_.on_av_state()));
  // The pending command ends with -2 only after the breakup and the state change, so its callback
  // already finds the room left.
  EXPECT_TRUE(Saw({"breakup", "state 3>0", "av state 3: -2"}));

  // Longer than the silence that counts as a breakup, to show that no second one follows once the
  // room is left.
  Elapse(40s, 1s);
  proxy().Close(0, witness_.on_quit());
  EXPECT_TRUE(Saw({"quit -2"}));
}

TEST_F(EntryTest, AConnectionClosedDuringTheQuitEndsTheCommandsToo) {
  Enter();
  server_.Inject(cmd::kChangeState, {.drop = true}, service::kAlways);
  ASSERT_TRUE(room()->ChangeAVState(3, witness_.on_av_state()));
  server_.Inject(cmd::kQuit, {.close = true});
  proxy().Close(0, witness_.on_quit());
  // There is no breakup line here: in state 4 a closed connection counts as the end of the quit.
  EXPECT_TRUE(Saw({"state 3>4", "state 4>0", "quit -2", "av state 3: -2"}));
}

TEST_F(EntryTest, TheSessionLivesUntilItsQuitIsOverAndNoLonger) {
  for (const bool destroyed : {false, true}) {
    Enter();
    // Watches the session without keeping it alive; GetHost gives null once it is gone.
    const WeakRef<IRoomSession> session = session_->weak.ref();
    // Keeps the proxy within reach after the test lets go of the session, so that Destroy can
    // still be called on it.
    const CScopePtr<IRoomLogicProxy> rooms = session_->proxy;
    server_.Inject(cmd::kQuit, {.hold = true});
    rooms->Close(0, witness_.on_quit());
    session_ = nullptr;
    Await(cmd::kQuit);
    // The test holds no reference to the session any more; the unanswered quit is what keeps it.
    EXPECT_TRUE(session->GetHost());

    if (destroyed) rooms->Destroy();
    server_.Release();
    // Destroying the proxy silences the rest of the quit: neither the change to 0 nor the result
    // is reported. The session ends either way.
    EXPECT_TRUE(Saw(destroyed ? Lines{"state 3>4"} : Lines{"state 3>4", "state 4>0", "quit 0"}));
    EXPECT_FALSE(session->GetHost());
  }
}

TEST_F(EntryTest, TheOwnerMayLetGoOfEverythingFromInsideAnyEvent) {
  // Each entry pairs the event line during which the last reference is dropped with the action
  // that brings it about.
  const std::pair<std::string, std::function<void()>> cases[] = {
      {"leave 8", [&] { server_.RemoveMember(kRoom, kAlice); }},
      {"breakup", [&] { server_.Disconnect(kSelf); }},
      {"refused 116: -11",
       [&] {
         server_.Inject(cmd::kPbHello, {.refuse = -11});
         Elapse(2s);
       }},
  };
  for (const auto& [event, cause] : cases) {
    server_.AddMember(kRoom, kAlice);
    Enter();
    const WeakRef<IRoomSession> session = session_->weak.ref();
    kl::Guarded<CScopePtr<BareSession>> last_reference(std::move(session_));
    witness_.on_event.Set([&, event = event](const std::string& line) {
      // The session is released while the room is still in the middle of reporting this event, so
      // the room may not rely on its owner after the call returns.
      if (line == event) last_reference.Set(nullptr);
    });

    cause();
    EXPECT_TRUE(WaitUntil([&] { return !last_reference.Get(); })) << event;
    Settle();
    EXPECT_FALSE(session->GetHost());
    // The handler refers to variables of this round, so it has to go before they do.
    witness_.on_event.Set(nullptr);
    // The next round enters as the same member, so the server must have finished with this one
    // first.
    ASSERT_TRUE(WaitUntil([&] { return !server_.Serves(kSelf); }));
  }
}

TEST_F(EntryTest, ADestroyedRoomRefusesEverything) {
  Enter();
  // A control can outlive its proxy's use of it. After Destroy the proxy no longer gives it out,
  // but the object stays valid and turns down each call.
  const CScopePtr<IRoomLogicControl> kept = room();
  proxy().Destroy();

  EXPECT_FALSE(room());
  EXPECT_EQ(kept->GetUserCount(), 0u);
  EXPECT_FALSE(kept->SetUserInfoFetch(1000, 1));
  EXPECT_FALSE(kept->SendData(MediaBlock(1), 1));
  EXPECT_FALSE(kept->ChangeAVState(3, witness_.on_av_state()));
  EXPECT_FALSE(kept->ChangeAVAbility({}, nullptr));
  EXPECT_FALSE(kept->Quit(0, witness_.on_quit()));
  kept->StartHello();
  // Covers many hello intervals and the breakup time, so a timer still running would show up as an
  // event.
  Elapse(40s, 1s);
  EXPECT_TRUE(Saw({}));
}

}  // namespace
}  // namespace veltro::test
