/*
 * Checks the handlers that take a room through entry and exit: they send the command, move on to
 * the next server, change the room's state and report to the callback. A test puts a handler into
 * FakeRoom, starts it, and then plays the server through SetConnection, Answer and TimeOut.
 * Failures and results are queued for the main thread, so the room's events stay empty until the
 * queue is settled, and some tests use that gap to let two things happen at once. In the expected
 * lines, state 0 is no room, 3 is entered and 4 is quitting.
 */
#include "group_video_access.pb.h"
#include "tests/zorsdk/commands/fakes.h"
#include "zorsdk/members/entry_handler.h"
#include "zorsdk/members/quit_handler.h"

namespace veltro::test {
namespace {

using Result = EZORCALLBACK_RESULT;

constexpr bool kBinary = false;
constexpr bool kProtobuf = true;

// Room 1234, room value 77, newly created, fifth value 9.
constexpr char kAdmitted[] = "00000001 000004D2 0000004D 00000000 00000009";

struct RequestCallback : Noting<IZorRoomRequestCallback> {
  using Noting::Noting;
  void OnRoomRequestCallback(Result result, const tagCsCmdDataReply* reply, uint32_t room_id, bool new_room,
                             uint32_t value5) override {
    Note("request", result, Code(reply), room_id, new_room, value5);
  }
};

struct AcceptCallback : Noting<IZorRoomAcceptCallback> {
  using Noting::Noting;
  void OnRoomAcceptCallback(Result result, const tagCsCmdDataReply* reply, uint32_t room_id, const UserList& members,
                            uint32_t value) override {
    std::string list;
    for (const tagZorUserInfo& member : members)
      list += "(" + Line(member.uin, +member.cFlag, +member.cClientType) + ")";
    Note("accept", result, Code(reply), room_id, "[" + list + "]", value);
  }
};

struct QuitCallback : Noting<IZorRoomQuitCallback> {
  using Noting::Noting;
  void OnRoomQuitCallback(Result result, const tagCsCmdDataReply* reply, uint32_t room_id) override {
    Note("quit", result, Code(reply), room_id);
  }
};

class HandlersTest : public CommandTest {
 protected:
  HandlersTest() { NewRoom(kRoomRequesting); }

  void NewRoom(RoomState state) {
    // The new room brings its own servers, events and closed processor, so nothing carries over
    // from the case before.
    room_ = MakeRef<FakeRoom>();
    room_->state = state;
    // The id starts as 50 and the value as 0, which is what a failed entry must leave behind.
    room_info_ = MakeRef<tagRoomInfo>(50);
  }

  template <class Callback, class Create>
  bool Enter(Create create, bool protobuf) {
    const auto handler = create(protobuf, room_->weak.ref(), room_->processor_proxy, room_info_);
    // This has to come before Start: the room passes connection changes to the handler it holds. A
    // handler that is done has itself dropped from here.
    room_->handler = handler;
    // The 5 is the one-byte item that shows up as 05 in the binary ability block.
    return handler->Start({.dwFlags = EAOF_ENVTYPE, .stGeneralLimit = {.cEnvType = 5}},
                          MakeRef<Callback>(room_->events));
  }

  bool Request(bool protobuf = kBinary) { return Enter<RequestCallback>(CreateRoomRequestHandler, protobuf); }
  bool Accept(bool protobuf = kBinary) { return Enter<AcceptCallback>(CreateRoomAcceptHandler, protobuf); }

  bool Quit() {
    const auto handler = MakeRef<CRoomQuitHandler>(room_->weak.ref(), room_->processor_proxy, room_info_);
    room_->handler = handler;
    return handler->Quit(5, MakeRef<QuitCallback>(room_->events));
  }

  // Looked up anew at each call, because moving to the next server replaces the processor.
  FakeProcessor& Server() { return *room_->processor; }
  Lines RoomEvents() { return Settled(room_->events); }
  std::string RoomInfo() { return Line(room_info_->dwRoomID.load(), room_info_->dwRoomValue.load()); }

  CScopePtr<FakeRoom> room_;
  CScopePtr<tagRoomInfo> room_info_;
};

TEST_F(HandlersTest, EachReplyEndsTheEntryInItsWay) {
  const struct {
    RoomState state;
    bool protobuf;
    const char* reply;
    // A code of 3 or -11 fails the entry with -1, and the callback still sees the code.
    int32_t code;
    // The state changes before the callback is told. The reply is "none" where it could not be
    // decoded, as with a member list that is cut short, while a missing last value just reads 0.
    Lines events;
    // "50 0" means untouched. A request takes its room id from the reply, where 0x4D2 is 1234 and
    // 0 is turned down. An acceptance wants its own room 50 back and fails on 0x33, which is 51.
    const char* room_info;
  } cases[] = {
      {kRoomRequesting, kBinary, kAdmitted, 0, {"state 3", "request 0 0 1234 1 9"}, "1234 77"},
      {kRoomRequesting,
       kBinary,
       "00000001 000004D2 0000004D 00000001",
       0,
       {"state 3", "request 0 0 1234 0 0"},
       "1234 77"},
      {kRoomRequesting, kBinary, kAdmitted, 3, {"state 0", "request -1 3 0 0 0"}, "50 0"},
      {kRoomRequesting, kBinary, "00000001 00000000 0000004D", 0, {"state 0", "request -1 0 0 0 0"}, "50 0"},
      {kRoomRequesting, kProtobuf, "0A 09 10D209 1809 204D 2800", 0, {"state 3", "request 0 0 1234 1 9"}, "1234 77"},
      {kRoomRequesting, kProtobuf, "0A 05 10D209 2801", 0, {"state 3", "request 0 0 1234 0 0"}, "1234 0"},
      {kRoomRequesting, kProtobuf, "12 03 10D209", 0, {"state 0", "request -1 none 0 0 0"}, "50 0"},

      {kRoomAccepting,
       kBinary,
       "00000032 00000001 0000004D 0002 0000000000000005 0102 0000000000000006 0304 00000009",
       0,
       {"state 3", "accept 0 0 50 [(5 1 2)(6 3 4)] 9"},
       "50 77"},
      {kRoomAccepting,
       kBinary,
       "00000032 00000001 0000004D 0001 0000000000000005 0102",
       0,
       {"state 3", "accept 0 0 50 [(5 1 2)] 0"},
       "50 77"},
      {kRoomAccepting,
       kBinary,
       "00000032 00000001 0000004D 0002 0000000000000005 0102 0000000000000006 03",
       0,
       {"state 0", "accept -1 none 0 [] 0"},
       "50 0"},
      {kRoomAccepting,
       kBinary,
       "00000033 00000001 0000004D 0000 00000009",
       0,
       {"state 0", "accept -1 0 0 [] 0"},
       "50 0"},
      {kRoomAccepting, kBinary, "", -11, {"state 0", "accept -1 -11 0 [] 0"}, "50 0"},
      // The second of the three accounts has no state.
      {kRoomAccepting,
       kProtobuf,
       "12 18 1032 1809 204D 3206 0805 1001 1802 3202 0806 3204 0807 1003",
       0,
       {"state 3", "accept 0 0 50 [(5 1 2)(7 3 0)] 9"},
       "50 77"},
      {kRoomAccepting, kProtobuf, "0A 02 1032", 0, {"state 0", "accept -1 none 0 [] 0"}, "50 0"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.reply);
    NewRoom(test.state);
    ASSERT_TRUE(test.state == kRoomRequesting ? Request(test.protobuf) : Accept(test.protobuf));
    // Start has only set the connection going. The entry command goes out on this change, and
    // before it Answer would have no command to complete.
    room_->SetConnection(kCsConnected);
    Server().Answer(test.reply, test.code);
    EXPECT_EQ(RoomEvents(), test.events);
    EXPECT_EQ(RoomInfo(), test.room_info);
    EXPECT_FALSE(room_->handler);
  }
}

TEST_F(HandlersTest, BinaryEntriesSendTheAbilityBlockOnceConnected) {
  ASSERT_TRUE(Request());
  // The server was closed, so Start connected it instead of sending.
  EXPECT_EQ(Server().state, kCsConnecting);
  room_->SetConnection(kCsConnecting);
  EXPECT_EQ(Settled(Server().wire), Lines{});
  room_->SetConnection(kCsConnected);

  room_->state = kRoomAccepting;
  // The server is already connected, so this entry is sent at once, without a further change of
  // the connection.
  ASSERT_TRUE(Accept());
  // One item with tag 1, length 1 and value 5, followed by four zero bytes.
  constexpr char kBody[] = "0001 0001 0001 05 00000000";
  EXPECT_EQ(Settled(Server().wire), (Lines{Packet(0x09, kBody), Packet(0x0D, kBody)}));
}

TEST_F(HandlersTest, ProtobufEntriesNameTheTransportOfTheServerTheyGoTo) {
  for (const RoomState state : {kRoomRequesting, kRoomAccepting}) {
    const bool request = state == kRoomRequesting;
    NewRoom(state);
    ASSERT_TRUE(request ? Request(kProtobuf) : Accept(kProtobuf));
    // The servers of FakeRoom have bTcp false, true and false, which go out as 1, 2 and 1.
    for (const uint32_t transport : {1, 2, 1}) {
      room_->SetConnection(kCsConnected);
      const auto [command, bytes] = Server().Oldest();
      EXPECT_EQ(command.framing, CsFraming::kProtobuf);
      EXPECT_EQ(Line(command.spSend->wSubCmdSend, command.spSend->wSubCmdReply),
                request ? Line(0x109, 0x10A) : Line(0x10D, 0x10E));
      im::groupvideo::access::GroupVideoBodyReq body;
      ASSERT_TRUE(body.ParseFromString(std::string(AsText(bytes))));
      const auto& option =
          request ? body.create_room_and_in_req().ability_option() : body.get_in_room_req().ability_option();
      EXPECT_EQ(option.general_limit().value6(), transport);
      Server().TimeOut();
      // The timeout is handled on the main thread, and that is when the room gets the next
      // server's processor. Without this the next round would still talk to the old one.
      Settle();
    }
  }
}

// The longest room key makes the head as long as it gets.
TEST_F(HandlersTest, AnEntryThatNoPacketCanCarryEndsAtOnceUnsent) {
  const auto named = [](size_t length) {
    tagZorAbilityOption option{.dwFlags = EAOF_ENVTYPE};
    option.stVideoLimit.pCameraCap = tagCameraCapability{.strName = std::string(length, 'n'), .vecFormat = {{1, 2, 3}}};
    return option;
  };
  tagZorAbilityOption texted{.dwFlags = EAOF_TEXT};
  // One byte more than the 16-bit length of an item can state.
  texted.strText.assign(65536, 't');
  const struct {
    const char* what;
    bool protobuf;
    tagZorAbilityOption option;
    bool sent;
  } kCases[] = {
      {"the longest camera name", kProtobuf, named(kMaxEntryCameraNameSize), true},
      {"a camera name beyond the packet", kProtobuf, named(65536), false},
      {"a text beyond its item", kBinary, texted, false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    NewRoom(kRoomRequesting);
    room_info_->bufKey.Set(CBIBuffer(tagRoomInfo::kMaxKeySize, 0xEE));
    const auto handler = CreateRoomRequestHandler(row.protobuf, room_->weak.ref(), room_->processor_proxy, room_info_);
    room_->handler = handler;
    // Start succeeds even with an entry that is too large. The failure shows once the connection
    // is there and the command is due.
    ASSERT_TRUE(handler->Start(row.option, MakeRef<RequestCallback>(room_->events)));
    room_->SetConnection(kCsConnected);
    if (row.sent) {
      EXPECT_EQ(Settled(Server().wire).size(), 1u);
      EXPECT_EQ(RoomEvents(), Lines{});
      continue;
    }
    // There is no "server 1" here: another server would not make the entry smaller, so it ends
    // with -3 instead of moving on.
    EXPECT_EQ(RoomEvents(), (Lines{"state 0", "request -3 none 0 0 0"}));
    EXPECT_EQ(Settled(Server().wire), Lines{});
    EXPECT_FALSE(room_->handler);
  }
}

TEST_F(HandlersTest, AnEntryIsRefusedWhenItCannotStart) {
  EXPECT_FALSE(Accept()) << "the room is requesting";
  // An entry can start on a closed server or on a connected one, but not on one that is still
  // connecting.
  Server().state = kCsConnecting;
  EXPECT_FALSE(Request());
  Server().state = kCsConnected;
  Server().refuse = true;
  EXPECT_FALSE(Request());
  // The refused handler is still in the room and gets this change. It has to stay quiet, as its
  // caller has already been told by the false.
  room_->SetConnection(kCsClosed);
  EXPECT_EQ(RoomEvents(), Lines{});
}

TEST_F(HandlersTest, EveryServerIsTriedOnceAndOnlyTheLastFailureReported) {
  ASSERT_TRUE(Request());
  room_->SetConnection(kCsClosed);
  EXPECT_EQ(RoomEvents(), Lines{"server 1"});
  EXPECT_EQ(Server().state, kCsConnecting);

  // A send refused after a successful start counts as a failure of that server and moves the entry
  // on, whereas one refused within Start makes Start return false.
  Server().refuse = true;
  room_->SetConnection(kCsConnected);
  EXPECT_EQ(RoomEvents(), Lines{"server 2"});

  room_->SetConnection(kCsConnected);
  // Index 2 is the last server, so this failure is the one the callback hears of.
  room_->SetConnection(kCsClosed);
  EXPECT_EQ(room_->events.size(), 0u) << "not on the work thread";
  EXPECT_EQ(RoomEvents(), (Lines{"state 0", "request -2 none 0 0 0"}));
}

TEST_F(HandlersTest, AServerThatFailsInTwoWaysAtOnceCostsOnlyOneServer) {
  ASSERT_TRUE(Request());
  room_->SetConnection(kCsConnected);
  Server().TimeOut();
  // The timeout is still queued, so the close reaches the same server. Both tell of one failed
  // attempt, and acting on each would carry the room past server 1 to server 2.
  room_->SetConnection(kCsClosed);
  EXPECT_EQ(RoomEvents(), Lines{"server 1"});

  room_->SetConnection(kCsConnected);
  room_->SetConnection(kCsClosed);
  // The same pair in the opposite order, with the close queued first.
  Server().TimeOut();
  EXPECT_EQ(RoomEvents(), Lines{"server 2"});

  room_->SetConnection(kCsConnected);
  Server().Answer(kAdmitted);
  EXPECT_EQ(RoomEvents(), (Lines{"state 3", "request 0 0 1234 1 9"}));
}

TEST_F(HandlersTest, AConnectionThatClosesRightBehindTheConsentIsNotOverlooked) {
  ASSERT_TRUE(Request());
  room_->SetConnection(kCsConnected);
  Server().Answer(kAdmitted);
  // The consent is queued but not yet handled when the connection closes. The room must first be
  // entered and only then hear of the loss, or it would stay in a room without a connection.
  room_->SetConnection(kCsClosed);
  EXPECT_EQ(RoomEvents(), (Lines{"state 3", "request 0 0 1234 1 9", "lost"}));
}

TEST_F(HandlersTest, ARoomThatStoppedWaitingIsNeitherEnteredNorMovedOn) {
  ASSERT_TRUE(Request());
  room_->SetConnection(kCsConnected);
  room_->state = kRoomNone;
  Server().Answer(kAdmitted);
  // The reply itself is good and has code 0. But the room has left the state that the handler
  // would change from, so the result is -1, no state event is noted and no room id is given out.
  EXPECT_EQ(RoomEvents(), Lines{"request -1 0 0 0 0"});

  room_->state = kRoomAccepting;
  ASSERT_TRUE(Accept());
  room_->state = kRoomNone;
  Server().TimeOut();
  // No "server 1" appears either: the timeout is reported at once, although two more servers are
  // left.
  EXPECT_EQ(RoomEvents(), Lines{"accept -2 none 0 [] 0"});
}

TEST_F(HandlersTest, AHandlerThatIsDroppedOrWithdrawnStaysSilent) {
  ASSERT_TRUE(Request());
  room_->SetConnection(kCsClosed);
  // The failure is already queued here, and the room lets go of the handler before it runs.
  // Otherwise "server 1" would follow.
  room_->handler = nullptr;
  EXPECT_EQ(RoomEvents(), Lines{});

  Server().state = kCsConnected;
  ASSERT_TRUE(Request());
  Server().Answer(kAdmitted);
  auto& handler = static_cast<CBaseRequestHandler&>(*room_->handler);
  // A callback other than the handler's own does not withdraw it, while null does so whichever
  // callback it has. The answer queued above then finds nobody to tell.
  EXPECT_FALSE(handler.Withdraw(MakeRef<RequestCallback>(events_)));
  EXPECT_TRUE(handler.Withdraw(nullptr));
  EXPECT_EQ(RoomEvents(), Lines{});
}

TEST_F(HandlersTest, AQuitLeavesTheRoomWhateverItsOutcome) {
  // A good reply, an error code, a timeout, and a close ahead of the timeout, which must still
  // give a single report.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { Server().Answer("00000007"); }, "quit 0 0 50"},
      {[&] { Server().Answer("", 3); }, "quit -1 3 50"},
      {[&] { Server().TimeOut(); }, "quit -2 none 50"},
      {[&] { room_->SetConnection(kCsClosed), Server().TimeOut(); }, "quit -2 none 50"},
  };
  for (const RoomState state : {kRoomAccepting, kRoomEntered}) {
    for (const auto& [end, result] : cases) {
      NewRoom(state);
      Server().state = kCsConnected;
      ASSERT_TRUE(Quit());
      EXPECT_EQ(Settled(Server().wire), Lines{Packet(0x11, "00000005 00000000")});
      end();
      // Both state changes come with each of the outcomes. The room id is the 50 from room_info_,
      // not the 7 in the reply.
      EXPECT_EQ(RoomEvents(), (Lines{"state 4", "state 0", result}));
      EXPECT_FALSE(room_->handler);
    }
  }
}

TEST_F(HandlersTest, AQuitNeedsARoomAndAConnection) {
  Server().state = kCsConnected;
  for (const RoomState state : {kRoomNone, kRoomRequesting, kRoomQuitting, kRoomTestingSpeed}) {
    room_->state = state;
    // A refused quit must not touch the state, which is why no events are expected further down.
    EXPECT_FALSE(Quit()) << state;
  }
  room_->state = kRoomEntered;
  Server().state = kCsConnecting;
  EXPECT_FALSE(Quit());
  EXPECT_EQ(RoomEvents(), Lines{});

  // The connection goes between the check and the send.
  Server().state = kCsConnected;
  Server().refuse = true;
  // Once the check has passed, the room is left even though nothing could be sent, and the
  // callback gets the same -2 as after a timeout.
  ASSERT_TRUE(Quit());
  EXPECT_EQ(RoomEvents(), (Lines{"state 4", "state 0", "quit -2 none 50"}));
}

}  // namespace
}  // namespace veltro::test
