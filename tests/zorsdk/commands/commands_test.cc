#include <functional>

#include "tests/zorsdk/commands/fakes.h"
#include "zorsdk/commands/av_ability.h"
#include "zorsdk/commands/av_state.h"
#include "zorsdk/commands/ban.h"
#include "zorsdk/commands/generic_command.h"
#include "zorsdk/commands/group_admin.h"
#include "zorsdk/commands/modify_option.h"
#include "zorsdk/commands/request_view.h"
#include "zorsdk/commands/share_right.h"
#include "zorsdk/commands/speed_test.h"
#include "zorsdk/commands/work_mode.h"

namespace veltro::test {
namespace {

using Result = EZORCALLBACK_RESULT;

struct StateCallback : Noting<IZorChangeAVStateCallback> {
  using Noting::Noting;
  void OnChangeAVStateCallback(Result result, const tagCsCmdDataReply* reply, uint32_t asked, uint32_t got) override {
    Note(result, Code(reply), asked, got);
  }
};

struct AbilityCallback : Noting<IZorChangeAVAbilityCallback> {
  using Noting::Noting;
  void OnChangeAVAbilityCallback(Result result, const Cs0xB9_0xBA::tagDataReply* reply) override {
    Note(result, Code(reply), reply ? reply->dwValue : 0);
  }
};

struct ViewCallback : Noting<IZorRequestViewCallback> {
  using Noting::Noting;
  void OnRequestViewCallback(Result result, const tagCsCmdDataReply* reply) override { Note(result, Code(reply)); }
};

struct BanCallback : Noting<IZorBanCallback> {
  using Noting::Noting;
  void OnBanCallback(Result result, const tagCsCmdDataReply* reply, uint64_t uin, uint32_t operation, uint32_t value1,
                     uint32_t value2) override {
    Note(result, Code(reply), uin, operation, value1, value2);
  }
};

struct OptionCallback : Noting<IZorModifyOptionCallback> {
  using Noting::Noting;
  void OnModifyOptionCallback(Result result, const tagCsCmdDataReply* reply, bool one, bool two, bool three) override {
    Note(result, Code(reply), one, two, three);
  }
};

struct ModeCallback : Noting<IZorChangeWorkModeCallback> {
  using Noting::Noting;
  void OnChangeWorkModeCallback(Result result, const Cs0x6B_0x6C::tagDataReply* reply, uint32_t value1,
                                uint32_t value2) override {
    Note(result, Code(reply), value1, value2, reply ? reply->dwModeReplyValue : 0);
  }
};

struct AdminCallback : Noting<IZorModifyGAdminCallback> {
  using Noting::Noting;
  void OnModifyGAdminCallback(Result result, const Cs0x71_0x72::tagDataReply* reply, uint8_t operation) override {
    Note(result, Code(reply), +operation);
  }
};

struct TakeRightCallback : Noting<IZorRequestShareRightCallback> {
  using Noting::Noting;
  void OnRequestShareRightCallback(Result result, const tagShareRightReply* reply, uint32_t value) override {
    Note(result, Code(reply), value, reply ? reply->dwShareReplyValue : 0);
  }
};

struct GiveRightCallback : Noting<IZorReleaseShareRightCallback> {
  using Noting::Noting;
  void OnReleaseShareRightCallback(Result result, const tagShareRightReply* reply, uint32_t value) override {
    Note(result, Code(reply), value);
  }
};

struct SpeedCallback : Noting<IZorTestSpeedCallback> {
  using Noting::Noting;
  void OnTestSpeedCallback(int32_t key, Result result, const tagCsCmdDataSend& request,
                           const tagCsCmdDataReply* reply) override {
    Note(key, result, ToHex(request.bufBody), "/", reply ? ToHex(reply->bufBody) : "none");
  }
};

class CommandsTest : public CommandTest {
 protected:
  // Starts `job`'s command with these arguments and a callback that notes into events_.
  template <class Callback, class Job, class Method, class... Args>
  std::function<bool()> Starter(CScopePtr<Job> job, Method method, Args... args) {
    job->SetCsProcessor(proxy_);
    return [=, this] { return (*job.*method)(args..., MakeRef<Callback>(events_)); };
  }

  template <class Callback, class Job, class... Parameters, class... Args>
  std::function<bool()> Starter(bool (Job::*method)(Parameters...), Args... args) {
    return Starter<Callback>(MakeRef<Job>(), method, args...);
  }

  const CScopePtr<tagRoomInfo> room_info_ = MakeRef<tagRoomInfo>();
  const CScopePtr<Cs0x25_0x26::CCsCmdJob> state_job_ = MakeRef<Cs0x25_0x26::CCsCmdJob>(room_info_);
};

TEST_F(CommandsTest, EachSendsItsBytesAndReportsEveryOutcome) {
  struct Case {
    std::function<bool()> start;
    unsigned sub_command;
    const char* request;
    const char* reply;
    Lines results;  // for that reply, for the same with return code 9, and for a timeout
  };
  const std::vector<tagZorView> views = {{.u64Uin = 0x0102030405060708, .wHeight = 240, .wWidth = 320},
                                         {9, 144, 192, 0x0A, 0x0B}};
  const tagZorAbilityOption ability{.dwFlags = EAOF_ENVTYPE, .stGeneralLimit = {.cEnvType = 5}};
  const Case cases[] = {
      {Starter<StateCallback>(state_job_, &Cs0x25_0x26::CCsCmdJob::ChangeAVState, 0x103),
       0x25,
       "03 00000004",
       "00000006 00000001",
       {"0 0 3 6", "-1 9 3 6", "-2 none 3 0"}},
      {Starter<AbilityCallback>(&Cs0xB9_0xBA::CCsCmdJob::ChangeAVAbility, ability),
       0xB9,
       "0001 0001 0001 05 00000000",
       "00000007",
       {"0 0 7", "-1 9 7", "-2 none 0"}},
      {Starter<ViewCallback>(&Cs0x13_0x14::CCsCmdJob::RequestView, views, 3),
       0x13,
       "0002 0102030405060708 00F0 0140 00 00000000 0000000000000009 0090 00C0 0A 0000000B 00000003",
       "00000000",
       {"0 0", "-1 9", "-2 none"}},
      {Starter<ViewCallback>(&Cs0x13_0x14::CCsCmdJob::RequestView, std::vector<tagZorView>(), 3),
       0x13,
       "0000 00000003",
       "",
       {"0 0", "-1 9", "-2 none"}},
      {Starter<BanCallback>(&Cs0x27_0x28::CCsCmdJob::Ban, 77, 2),
       0x27,
       "000000000000004D 02 00000000",
       "000000000000004D 00000003 00000004 00000005",
       {"0 0 77 2 3 4", "-1 9 77 2 3 4", "-2 none 0 2 0 0"}},
      // An answer about somebody else, even one who differs only in the upper half of the id, is a failure.
      {Starter<BanCallback>(&Cs0x27_0x28::CCsCmdJob::Ban, 0x10000004D, 2),
       0x27,
       "000000010000004D 02 00000000",
       "000000000000004D 00000003",
       {"-1 0 77 2 3 0", "-1 9 77 2 3 0", "-2 none 0 2 0 0"}},
      {Starter<OptionCallback>(&Cs0x2B_0x2C::CCsCmdJob::ModifyOption, 0, 7, 255),
       0x2B,
       "00 07 FF 00000000",
       "00000001",
       {"0 0 0 1 1", "-1 9 0 1 1", "-2 none 0 1 1"}},
      {Starter<ModeCallback>(&Cs0x6B_0x6C::CCsCmdJob::ChangeWorkMode, 1, 2),
       0x6B,
       "0001 0002 00000000",
       "00000008",
       {"0 0 1 2 8", "-1 9 1 2 8", "-2 none 1 2 0"}},
      {Starter<AdminCallback>(&Cs0x71_0x72::CCsCmdJob::ModifyGAdmin, 77, 1),
       0x71,
       "000000000000004D 01 00000000",
       "00000001",
       {"0 0 1", "-1 9 1", "-2 none 1"}},
      // A reply too short for its value is not decoded.
      {Starter<AdminCallback>(&Cs0x71_0x72::CCsCmdJob::ModifyGAdmin, 77, 1),
       0x71,
       "000000000000004D 01 00000000",
       "000000",
       {"-1 none 1", "-1 none 1", "-2 none 1"}},
      {Starter<TakeRightCallback>(&Cs0x7B_0x7C::CCsCmdJob::RequestShareRight, 7),
       0x7B,
       "00000007 00000000",
       "00000002",
       {"0 0 7 2", "-1 9 7 2", "-2 none 7 0"}},
      {Starter<GiveRightCallback>(&Cs0x7D_0x7E::CCsCmdJob::ReleaseShareRight, 7),
       0x7D,
       "00000007 00000000",
       "00000002",
       {"0 0 7", "-1 9 7", "-2 none 7"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(Packet(test.sub_command, test.request));
    ASSERT_TRUE(test.start());
    EXPECT_FALSE(test.start()) << "one at a time";
    EXPECT_EQ(Wire(), Lines{Packet(test.sub_command, test.request)});
    const tagCsCmdPacketInfo command = processor_->Oldest().command;
    EXPECT_EQ(Line(command.spSend->wSubCmdReply, command.spSend->dwTryCount, command.spSend->dwTimeout),
              Line(test.sub_command + 1, 10, 1000));
    EXPECT_EQ(command.delivery, CsDelivery::kMainThread);

    processor_->Answer(test.reply);
    Settle();
    ASSERT_TRUE(test.start());
    processor_->Answer(test.reply, 9);
    Settle();
    ASSERT_TRUE(test.start());
    processor_->TimeOut();
    EXPECT_EQ(Events(), test.results);
    Wire();
  }
}

TEST_F(CommandsTest, TheHeldStateFollowsTheServersOutcomeAndTravelsWithTheNextRequest) {
  constexpr struct {
    uint32_t held;
    const char* outcome;
    int32_t code;
    uint32_t then;
  } kCases[] = {
      {4, "00000001", 0, 3}, {4, "00000002", 0, 2}, {4, "00000003", 0, 1}, {4, "00000004", 0, 2}, {1, "00000005", 0, 2},
      {2, "00000005", 0, 4}, {3, "00000005", 0, 3}, {3, "00000000", 0, 3}, {3, "00000006", 0, 3}, {4, "00000001", 9, 4},
  };
  state_job_->SetCsProcessor(proxy_);
  for (const auto& [held, outcome, code, then] : kCases) {
    room_info_->dwAVState = held;
    ASSERT_TRUE(state_job_->ChangeAVState(1, nullptr));
    processor_->Answer(outcome, code);
    EXPECT_EQ(Wire(), Lines{"25: 01 00 00 00 0" + std::to_string(held)});
    EXPECT_EQ(room_info_->dwAVState, then) << held << " after " << outcome;
  }
}

TEST_F(CommandsTest, MoreViewsThanTheCountCanHoldAreRefused) {
  const auto request = [&](size_t count) {
    return Starter<ViewCallback>(&Cs0x13_0x14::CCsCmdJob::RequestView, std::vector<tagZorView>(count), 3)();
  };
  EXPECT_FALSE(request(65536));
  EXPECT_EQ(Wire(), Lines{});
  EXPECT_TRUE(request(65535));
}

TEST(GenericCommand, CarriesTheBytesAsTheyAre) {
  const Cs0xXX_0xXX::CCmdCodec codec;
  const tagCsCmdDataSend request{.bufBody = Hex("01 02 03")};
  CBIBuffer body;
  ASSERT_TRUE(codec.Encode(&request, body));
  EXPECT_EQ(ToHex(body), "01 02 03");
  tagCsCmdDataReply reply;
  ASSERT_TRUE(codec.Decode(Hex("0A 0B"), reply));
  EXPECT_EQ(ToHex(reply.bufBody), "0A 0B");
}

class SpeedTest : public CommandTest {
 protected:
  SpeedTest() { room_->state = kRoomTestingSpeed; }

  bool Start(std::string_view hex) {
    const auto job = MakeRef<Cs0xD5_0xD6::CCsCmdJob>(room_->weak.ref(), room_->processor_proxy, 7, 250ms);
    room_->handler = job;
    return job->TestSpeed(Hex(hex), MakeRef<SpeedCallback>(room_->events));
  }

  const CScopePtr<FakeRoom> room_ = MakeRef<FakeRoom>();
  FakeProcessor& line_ = *room_->processor;
};

TEST_F(SpeedTest, ConnectsThenSendsOnceInDatagramFraming) {
  EXPECT_FALSE(Start(""));
  ASSERT_TRUE(Start("AA BB"));
  EXPECT_EQ(line_.state, kCsConnecting);
  room_->SetConnection(kCsConnected);
  EXPECT_EQ(Settled(line_.wire), Lines{"D5: 00 00 00 02 AA BB"});
  const tagCsCmdPacketInfo command = line_.Oldest().command;
  EXPECT_EQ(command.framing, CsFraming::kDatagram);
  EXPECT_EQ(Line(command.spSend->wSubCmdReply, command.spSend->dwTryCount, command.spSend->dwTimeout), "214 1 250");
}

TEST_F(SpeedTest, AnyWholeAnswerIsASuccess) {
  constexpr std::pair<const char*, const char*> kCases[] = {
      {"00000002 CC DD", "7 0 AA / CC DD"}, {"00000000", "7 0 AA / "},  {"00000003 CC DD", "7 -1 AA / none"},
      {"FFFFFFFF CC", "7 -1 AA / none"},    {"0000", "7 -1 AA / none"},
  };
  line_.state = kCsConnected;
  for (const auto& [answer, result] : kCases) {
    ASSERT_TRUE(Start("AA"));
    line_.Answer(answer, 1);
    EXPECT_EQ(Settled(room_->events), (Lines{"test over 7", result}));
  }
}

TEST_F(SpeedTest, EndsOnceWithItsConnection) {
  ASSERT_TRUE(Start("AA"));
  room_->SetConnection(kCsClosed);
  EXPECT_EQ(room_->events.size(), 0u) << "not on the work thread";
  EXPECT_EQ(Settled(room_->events), (Lines{"test over 7", "7 -2 AA / none"}));

  line_.state = kCsConnected;
  ASSERT_TRUE(Start("BB"));
  room_->SetConnection(kCsClosed);
  line_.TimeOut();
  EXPECT_EQ(Settled(room_->events), (Lines{"test over 7", "7 -2 BB / none"}));
}

TEST_F(SpeedTest, OutsideTheSpeedTestStateAResultEndsTheTestWithoutACallback) {
  line_.state = kCsConnected;
  for (const RoomState state : {kRoomNone, kRoomRequesting, kRoomEntered}) {
    room_->state = state;
    ASSERT_TRUE(Start("AA"));
    line_.Answer("00000000");
    EXPECT_EQ(Settled(room_->events), (Lines{"test over 7"})) << state;
  }
}

}  // namespace
}  // namespace veltro::test
