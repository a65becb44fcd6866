// The room's side of the commands: what goes out, and that each result finds its caller.
#include "keel/text.h"
#include "tests/zorsdk/roomlogic/room_fixture.h"
#include "zorsdk/commands/av_ability.h"
#include "zorsdk/commands/ban.h"
#include "zorsdk/commands/embed_cmd.h"
#include "zorsdk/commands/group_admin.h"
#include "zorsdk/commands/mic_data.h"
#include "zorsdk/commands/modify_option.h"
#include "zorsdk/commands/share_right.h"
#include "zorsdk/commands/speed_test.h"
#include "zorsdk/commands/work_mode.h"

namespace veltro::test {
namespace {

using Result = EZORCALLBACK_RESULT;
using Reply = const tagCsCmdDataReply*;

// Turns each result code into one text line in the witness, so that a test can compare results of
// differently shaped callbacks with the same kind of list.
template <class Interface>
struct Noting : Interface {
  void Note(Result result) { witness->NoteResult("result " + std::to_string(result)); }
  // Has to be set before the callback is handed to the room, as Note uses it without a check. Make
  // does this.
  RoomWitness* witness = nullptr;
};

struct OnView : Noting<IZorRequestViewCallback> {
  void OnRequestViewCallback(Result result, Reply) override { Note(result); }
};
struct OnState : Noting<IZorChangeAVStateCallback> {
  void OnChangeAVStateCallback(Result result, Reply, uint32_t, uint32_t) override { Note(result); }
};
struct OnAbility : Noting<IZorChangeAVAbilityCallback> {
  void OnChangeAVAbilityCallback(Result result, const Cs0xB9_0xBA::tagDataReply*) override { Note(result); }
};
struct OnShare : Noting<IZorRequestShareRightCallback> {
  void OnRequestShareRightCallback(Result result, const tagShareRightReply*, uint32_t) override { Note(result); }
};
struct OnUnshare : Noting<IZorReleaseShareRightCallback> {
  void OnReleaseShareRightCallback(Result result, const tagShareRightReply*, uint32_t) override { Note(result); }
};
struct OnBan : Noting<IZorBanCallback> {
  void OnBanCallback(Result result, Reply, uint64_t, uint32_t, uint32_t, uint32_t) override { Note(result); }
};
struct OnOption : Noting<IZorModifyOptionCallback> {
  void OnModifyOptionCallback(Result result, Reply, bool, bool, bool) override { Note(result); }
};
struct OnWorkMode : Noting<IZorChangeWorkModeCallback> {
  void OnChangeWorkModeCallback(Result result, const Cs0x6B_0x6C::tagDataReply*, uint32_t, uint32_t) override {
    Note(result);
  }
};
struct OnAdmin : Noting<IZorModifyGAdminCallback> {
  void OnModifyGAdminCallback(Result result, const Cs0x71_0x72::tagDataReply*, uint8_t) override { Note(result); }
};
struct OnMicQuery : Noting<IAVMicGetDataCallback> {
  void OnMicGetDataCallback(Result result, const Cs0x75_0x76::tagDataReply*, const tagMicGetDataInfo*,
                            uint32_t) override {
    Note(result);
  }
};
struct OnMicChange : Noting<IAVMicChangeDataCallback> {
  void OnMicChangeDataCallback(Result result, const Cs0x77_0x78::tagDataReply*, const MicChangeResults*,
                               uint32_t) override {
    Note(result);
  }
};
struct OnEmbedded : Noting<IAVEmbedCmdCallback> {
  void OnEmbedCmdCallback(Result result, uint16_t, ByteSpan, const Cs0x73_0x74::tagDataReply*) override {
    Note(result);
  }
};
// Several speed tests can run at once, so the line carries the key. With a reply it shows the
// body, as in "test 3: 02 03"; without one it shows the result, as in "test 3: -2".
struct OnSpeed : Noting<IZorTestSpeedCallback> {
  void OnTestSpeedCallback(int32_t key, Result result, const tagCsCmdDataSend&, Reply reply) override {
    witness->NoteResult(
        kl::Format("test %d: %s", key, (reply ? ToHex(reply->bufBody) : std::to_string(result)).c_str()));
  }
};

class CommandsTest : public RoomTest {
 protected:
  // Gives a new callback object on each call, already tied to this test's witness.
  template <class Callback>
  CScopePtr<Callback> Make() {
    auto callback = MakeRef<Callback>();
    callback->witness = &witness_;
    return callback;
  }

  // Returns the start of the line that OnSpeed will note for this test, so the caller only appends
  // the expected ending. The 700 is the test's timeout in milliseconds. A test that does not start
  // gives "refused", which matches no noted line.
  std::string StartTest(const char* bytes) {
    const std::optional<int32_t> key = room()->TestSpeed(Hex(bytes), 700, Make<OnSpeed>());
    return key ? kl::Format("test %d: ", *key) : "refused";
  }
};

// Every case runs through the same three rounds: answered with 0, refused with -1, and timed out
// with -2. A new command needs only a new row.
TEST_F(CommandsTest, EachCommandSendsItsBytesAndReportsSuccessRefusalAndTimeout) {
  struct Case {
    uint16_t command;
    std::function<bool()> send;
    const char* body;
    // True for a command that may be sent again while an earlier one of its kind is still
    // unanswered.
    bool overlaps = false;
  };
  // The values come back in the expected body of the first row: member 8, then 240 as 00F0 and 320
  // as 0140. The lambdas refer to this object, so it has to outlive the loops.
  const tagZorView view{kAlice, 240, 320};
  const Case cases[] = {
      {cmd::kRequestViews,
       [&] {
         return room()->RequestView({&view, 1}, 3, Make<OnView>());
       },
       "0001 0000000000000008 00F0 0140 00 00000000 00000003"},
      {cmd::kChangeState, [&] { return room()->ChangeAVState(0x101, Make<OnState>()); }, "01 00000004"},
      {cmd::kChangeAbility, [&] { return room()->ChangeAVAbility({}, Make<OnAbility>()); },
       "0001 000A 0001 AC 00000000"},
      {cmd::kRequestShareRight, [&] { return room()->RequestShareRight(5, Make<OnShare>()); }, "00000005 00000000"},
      {cmd::kReleaseShareRight, [&] { return room()->ReleaseShareRight(6, Make<OnUnshare>()); }, "00000006 00000000"},
      {cmd::kBan, [&] { return room()->Ban(kAlice, 2, Make<OnBan>()); }, "0000000000000008 02 00000000"},
      {cmd::kModifyOptions, [&] { return room()->ModifyOption(1, 2, 3, Make<OnOption>()); }, "01 02 03 00000000"},
      {cmd::kChangeWorkMode, [&] { return room()->ChangeWorkMode(1, 2, Make<OnWorkMode>()); }, "0001 0002 00000000"},
      {cmd::kModifyAdmin, [&] { return room()->ModifyGAdmin(kBob, 1, Make<OnAdmin>()); },
       "0000000000000009 01 00000000"},
      {cmd::kGetMicData,
       [&] {
         // The flags stand for items counted from 1: the first and the fourth are set, which gives
         // the count 2 and the items 1 and 4. The mask 0x08 in the next row is bit 3 and names
         // item 4 as well.
         return room()->GetMicData({true, false, false, true, false}, Make<OnMicQuery>());
       },
       "0002 0001 0000 0004 0000"},
      {cmd::kChangeMicData, [&] { return room()->ChangeMicData(0x08, {{.cMicValue4 = 7}}, Make<OnMicChange>()); },
       "0001 0004 0001 07"},
      {cmd::kEmbedded, [&] { return room()->SendEmbedCmd(5, Hex("AB"), Make<OnEmbedded>()); }, "0005 0001 AB", true},
  };

  Open({AddressOf(server_)});
  // A server is known but the room is not entered, so every command must be turned down at the
  // call and no callback line may appear.
  for (const Case& c : cases) EXPECT_FALSE(c.send()) << "not connected: " << c.command;

  Enter();
  // The twelve cases move the clock on by 120 seconds in all. With the timeout at zero no breakup
  // can get in among the expected results.
  room()->SetBreakupTimeout(0);
  room()->SetUserInfoFetch(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(c.send());
    EXPECT_TRUE(Saw({"result 0"}));
    // Both sides pass through ToHex, so the spacing in the table does not matter and a mismatch
    // prints as readable bytes.
    EXPECT_EQ(ToHex(Await(c.command).body), ToHex(Hex(c.body)));

    // The server's own code, -3, does not come through as the result; the caller sees -1 for a
    // refusal.
    server_.Inject(c.command, {.refuse = -3});
    ASSERT_TRUE(c.send());
    EXPECT_TRUE(Saw({"result -1"}));

    // The drop has to last, because the embedded command goes out twice in this round and neither
    // may be answered.
    server_.Inject(c.command, {.drop = true}, service::kAlways);
    ASSERT_TRUE(c.send());
    // While the first is pending, a second of the same kind is refused, except for the embedded
    // command, whose two sends then time out separately.
    EXPECT_EQ(c.send(), c.overlaps);
    Elapse(10s, 1s);
    EXPECT_TRUE(Saw(Lines(c.overlaps ? 2 : 1, "result -2")));
  }
  // The state was requested as 0x101, but the body carried the single byte 01, and that is also
  // what the room keeps. The later refusal and timeout do not undo it.
  EXPECT_EQ(room()->GetAVState(), 1u);
}

TEST_F(CommandsTest, CarriesWhatTheCallerPackedInEitherFraming) {
  Enter();
  const auto callback = MakeRef<PackedCallback>();
  EXPECT_FALSE(room()->SendCsCmd(nullptr, callback));
  // The command number and body are the caller's own, and the answer comes back to the callback as
  // bytes. The other call differs in its framing, which is checked on the server's side.
  ASSERT_TRUE(room()->SendCsCmd(PackedRequest(0xE1, Hex("01 02")), callback));
  ASSERT_TRUE(room()->SendUdtCsCmd(PackedRequest(cmd::kSpeedTest, Hex("03")), callback));
  EXPECT_TRUE(Saw(callback->results, {"01 02", "03"}));
  EXPECT_EQ(Await(cmd::kSpeedTest).framing, service::Framing::kWideDatagram);

  ASSERT_TRUE(room()->GetEmbedSubCmdSender().SendSubCmd6(kAlice, 1));
  // Subcommand 6, then the length 9, made up of eight bytes for the member and one for the value.
  EXPECT_EQ(Await(cmd::kEmbedded).body, Hex("0006 0009 0000000000000008 01"));
}

TEST_F(CommandsTest, SpeedTestsConnectByThemselvesAndHoldTheStateUntilTheLastEnds) {
  Open({AddressOf(server_, false)});
  EXPECT_EQ(StartTest(""), "refused");
  // Only one request is dropped. Waiting for it at the server before starting the next test makes
  // sure that it is the first test that goes unanswered.
  server_.Inject(cmd::kSpeedTest, {.drop = true});
  const std::string lost = StartTest("01");
  Await(cmd::kSpeedTest);
  const std::string answered = StartTest("02 03");
  EXPECT_NE(answered, lost);
  // The state changes to 5 once for both tests, and the answer to the second does not end it,
  // since the first is still running.
  EXPECT_TRUE(Saw({"state 0>5", answered + "02 03"}));

  // The clock stands still until here, so this alone brings the first test to its timeout. The
  // state goes back before the result is reported.
  Elapse(700ms);
  EXPECT_TRUE(Saw({"state 5>0", lost + "-2"}));
}

TEST_F(CommandsTest, ASpeedTestEndsWithItsConnectionAndNeverStartsInARoom) {
  RoomServer closing;
  closing.Inject(cmd::kSpeedTest, {.close = true});
  Open({AddressOf(closing)});
  const std::string closed = StartTest("01");
  // No time is moved on: the closed connection itself ends the test with -2, well before its
  // timeout.
  EXPECT_TRUE(Saw({"state 0>5", "state 5>0", closed + "-2"}));

  // An entry takes the next server, and with it the test's connection. The test ends, but its result is of no more
  // use to a room that is being entered, and is not delivered.
  closing.Inject(cmd::kSpeedTest, {.drop = true});
  Open({AddressOf(closing), AddressOf(server_)});
  StartTest("02");
  // The count includes the test above. The request must have reached the server before the entry
  // takes the connection away, or the test would not be under way.
  ASSERT_TRUE(WaitUntil([&] { return closing.Count(cmd::kSpeedTest) == 2; }));
  ASSERT_TRUE(Request());
  // The state goes straight from 5 to 1 without passing 0, and no line of the test is among the
  // events.
  EXPECT_TRUE(Saw({"state 0>5", "state 5>1", "state 1>3", "entered new room 500 value 9"}));
  EXPECT_EQ(StartTest("03"), "refused");

  // Once the room is left, a test holds the state for itself alone.
  ASSERT_TRUE(proxy().QuitRoom(0, witness_.on_quit()));
  EXPECT_TRUE(Saw({"state 3>4", "state 4>0", "quit 0"}));
  const std::string later = StartTest("05");
  EXPECT_TRUE(Saw({"state 0>5", "state 5>0", later + "05"}));

  // So does one that finds the next server unusable.
  closing.Inject(cmd::kSpeedTest, {.drop = true});
  Open({AddressOf(closing), tagNetworkAddr()});
  StartTest("04");
  // The third request at this server, after the two above.
  ASSERT_TRUE(WaitUntil([&] { return closing.Count(cmd::kSpeedTest) == 3; }));
  EXPECT_FALSE(Request());
  EXPECT_TRUE(Saw({"state 0>5", "state 5>1"}));
}

}  // namespace
}  // namespace veltro::test
