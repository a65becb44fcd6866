// Entering and leaving a room, and what the room tells about itself.
#include <gmock/gmock.h>

#include <sstream>
#include <thread>

#include "client/context_impl.h"
#include "client/room_multi_impl.h"
#include "keel/thread.h"
#include "os/main_queue.h"
#include "tests/client/support/test_host.h"
#include "tests/support/bytes.h"
#include "tests/support/refused_threads.h"

namespace veltro::test {
namespace {

using namespace av;
namespace cmd = service::cmd;
namespace path = service::path;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// Lets time pass, in steps short enough for every answer that does come to be in time, until the host is told anything.
Lines ElapseUntilTold(TestHost& host) {
  EXPECT_TRUE(WaitUntil([&] {
    Elapse(250ms, 250ms);
    return !host.lines().empty();
  }));
  Settle();
  return host.Take();
}

class Room : public testing::TestWithParam<bool> {
 protected:
  TestHost host_{{.tcp = GetParam()}};
};

INSTANTIATE_TEST_SUITE_P(Over, Room, testing::Bool(), [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

TEST_P(Room, IsEnteredDescribedAndLeft) {
  ASSERT_EQ(host_.Start(), AV_OK);
  EnterMultiRoomParam param = TestHost::RoomParam();
  param.audio_category = 2;
  ASSERT_EQ(host_.BeginEnter(param), AV_OK);
  EXPECT_THAT(host_.Take(2), ElementsAre("enter 0", "endpoints 1 me"));
  EXPECT_THAT(host_.server().Members(kTestRoom), ElementsAre(kMe));

  AVRoomMulti& room = *host_.room();
  EXPECT_EQ(room.GetRoomId(), kTestRoom);
  EXPECT_EQ(room.GetRoomType(), AVRoom::ROOM_TYPE_MULTI);
  EXPECT_EQ(room.GetRoomInfo()->relation_id, kTestRoom);
  EXPECT_EQ(room.GetRoomInfo()->audio_category, 2u);
  EXPECT_THAT(room.GetQualityTips(),
              AllOf(StartsWith("\r\nCommon:\r\nSend: "),
                    EndsWith("\r\r\nSvrInfo: IP:127.0.0.1:" + std::to_string(host_.server().port()) +
                             (GetParam() ? " bTcp:1\r\n" : " bTcp:0\r\n"))));

  host_.server().ChangePrivilege(kMe, 1, 6);
  EXPECT_THAT(host_.Take(1), ElementsAre("privilege 6"));

  EXPECT_EQ(host_.Exit(), AV_OK);
  EXPECT_EQ(host_.room(), nullptr);
  EXPECT_THAT(host_.server().Members(kTestRoom), IsEmpty());
  EXPECT_EQ(host_.Stop(), AV_OK);
  EXPECT_THAT(host_.Take(), ElementsAre("stop"));
}

TEST_P(Room, EndsWithOneReportHoweverItEndsAndCanBeEnteredAgain) {
  service::RoomServer& server = host_.server();
  const auto leave_with = [&](service::Fault fault) {
    server.Inject(cmd::kQuit, fault, service::kAlways);
    host_.context()->ExitRoom();
  };
  const struct {
    const char* cause;
    std::function<void()> act;
    const char* report;
  } kCases[] = {
      {"kicked", [&] { server.Kick(kMe), server.Kick(kMe); }, "exit 10003"},
      {"hello refused", [&] { server.Inject(cmd::kPbHello, {.refuse = -11}, service::kAlways); }, "exit 10003"},
      {"silence", [&] { server.Inject(service::kAnyCommand, {.drop = true}, service::kAlways); }, "exit 1005"},
      {"quit refused", [&] { leave_with({.refuse = -8}); }, "exit 10004"},
      {"quit unanswered", [&] { leave_with({.drop = true}); }, "exit 1005"},
      {"asked to leave while being kicked",
       [&] {
         server.Inject(cmd::kQuit, {.hold = true});
         const size_t quits = server.Count(cmd::kQuit);
         server.Kick(kMe);
         ASSERT_TRUE(WaitUntil([&] { return server.Count(cmd::kQuit) > quits; }));
         EXPECT_EQ(host_.context()->ExitRoom(), AV_OK);
         Settle();
         server.Release();
       },
       "exit 10003"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.cause);
    ASSERT_TRUE(host_.Join());
    row.act();
    EXPECT_THAT(ElapseUntilTold(host_), ElementsAre(row.report));
    EXPECT_EQ(host_.room(), nullptr);
    server.ClearFaults();
  }
  EXPECT_TRUE(host_.Join());
}

// The engine's work thread drops a call that throws, for want of memory, and goes on. Whatever the host waits for at
// that moment ends at once, and once: the entry fails, also while the devices are being listed, a leave ends, and a
// room in a call ends as one whose connection is lost. Afterwards a room can be entered again.
TEST(DroppedCall, EndsWhatTheHostWaitsForAtOnceAndOnce) {
  TestHost host;
  ASSERT_EQ(host.Start(), AV_OK);
  service::RoomServer& server = host.server();
  const auto hold = [&](uint16_t command) {
    const size_t sent = server.Count(command);
    server.Inject(command, {.hold = true}, service::kAlways);
    return [&server, command, sent] { ASSERT_TRUE(WaitUntil([&] { return server.Count(command) > sent; })); };
  };
  const struct {
    const char* moment;
    std::function<void()> arrange;  // with no call dropped
    std::function<void()> act;      // with every call dropped
    const char* report;
  } kCases[] = {
      {"listing the devices", [] {}, [&] { ASSERT_EQ(host.BeginEnter(), AV_OK); }, "enter 1"},
      {"entering",
       [&] {
         const auto sent = hold(cmd::kPbEnter);
         ASSERT_EQ(host.BeginEnter(), AV_OK);
         sent();
       },
       [] {}, "enter 1"},
      {"leaving",
       [&] {
         ASSERT_TRUE(host.Join());
         const auto sent = hold(cmd::kQuit);
         ASSERT_EQ(host.context()->ExitRoom(), AV_OK);
         sent();
       },
       [] {}, "exit 1"},
      {"in a call", [&] { ASSERT_TRUE(host.Join()); }, [] {}, "exit 1005"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.moment);
    row.arrange();
    {
      const FailedThreadsNamed failed("ZORSDK");
      row.act();
      EXPECT_THAT(ElapseUntilTold(host), ElementsAre(row.report));
    }
    server.ClearFaults();
    server.Release();
    Elapse(3s);
    Settle();
    EXPECT_THAT(host.Take(), IsEmpty());
    EXPECT_EQ(host.room(), nullptr);
  }
  EXPECT_TRUE(host.Join());
}

// Every entry carries the ability in one packet, over either transport.
TEST_P(Room, KeepsOnlyAnExternalAbilityThatAnEntryCanCarry) {
  ASSERT_TRUE(host_.Join());
  AVVideoCtrl& video = *host_.context()->GetVideoCtrl();
  const ExternalCapAbility longest{std::string(ExternalCapAbility::MAX_DEVICE_ID_SIZE - 1, 'x') + "!", 320, 240, 10};
  ASSERT_TRUE(video.SetExternalCapAbility(&longest));
  for (const size_t length : {ExternalCapAbility::MAX_DEVICE_ID_SIZE + 1, size_t{66000}}) {
    const ExternalCapAbility too_long{std::string(length, 'y'), 640, 480, 15};
    EXPECT_FALSE(video.SetExternalCapAbility(&too_long)) << length;
  }

  host_.server().Await(cmd::kPbEnter);
  for (int entry = 0; entry < 2; ++entry) {
    ASSERT_EQ(host_.Exit(), AV_OK);
    ASSERT_EQ(host_.Enter(), AV_OK) << entry;
    const std::string offered(AsText(host_.server().Await(cmd::kPbEnter).value().body));
    EXPECT_THAT(offered, AllOf(HasSubstr(longest.device_id), Not(HasSubstr("yyyy"))));
  }
}

TEST(RoomOverTcp, EndsAtOnceWhenTheConnectionCloses) {
  const FrozenClock clock;
  TestHost host;
  ASSERT_TRUE(host.Join());
  host.server().Disconnect(kMe);
  EXPECT_THAT(host.Take(1), ElementsAre("exit 1005"));

  // Also instead of answering a quit, and before one could be sent.
  ASSERT_TRUE(host.Join());
  host.server().Inject(cmd::kQuit, {.close = true});
  EXPECT_EQ(host.Exit(), AV_ERR_TIMEOUT);
  ASSERT_TRUE(host.Join());
  host.server().Disconnect(kMe);
  EXPECT_THAT(host.Exit(), testing::AnyOf(AV_ERR_TIMEOUT, AV_ERR_ROOM_NOT_EXIST));

  Settle();
  EXPECT_THAT(host.lines(), IsEmpty());
  EXPECT_TRUE(host.Join());
}

TEST(RoomOverTcp, MayBeLeftAndEnteredFromInsideItsReports) {
  TestHost host;
  ASSERT_EQ(host.Start(), AV_OK);
  host.server().Inject(cmd::kPbEnter, {.refuse = -12});
  host.on_line = [&](const std::string& line) {
    if (host.lines().size() < 4) {
      EXPECT_EQ(line == "enter 0" ? host.context()->ExitRoom() : host.BeginEnter(), AV_OK);
    }
  };
  ASSERT_EQ(host.BeginEnter(), AV_OK);
  EXPECT_THAT(host.Take(5), ElementsAre("enter 10003", "enter 0", "exit 0", "enter 0", "endpoints 1 me"));
}

TEST(Entry, FailsWithTheReasonAndLeavesNothingInTheWay) {
  TestHost host;
  ASSERT_EQ(host.Start(), AV_OK);
  service::Service& service = host.service();
  const auto apply = [&](uint32_t result, std::vector<service::ServerAddress> servers) {
    service.app().Change([&](auto& policy) { policy = {.room_servers = servers, .result = result}; });
  };
  const service::ServerAddress own{host.server().ip(), host.server().port()};
  const struct {
    const char* cause;
    std::function<void()> arrange;
    int result;
    bool takes_time = false;
  } kCases[] = {
      {"application refused", [&] { apply(33, {own}); }, 10004},
      {"no servers", [&] { apply(0, {}); }, 10001},
      {"nobody listens",
       [&] {
         apply(0, {{own.ip, 1}});
       },
       1005},
      {"entry refused", [&] { host.server().Inject(cmd::kPbEnter, {.refuse = -7}); }, 10005},
      {"entry refused with -1", [&] { host.server().Inject(cmd::kPbEnter, {.refuse = -1}); }, 10001},
      {"application refused with HTTP 403", [&] { service.http().Answer(path::kApp, {.status = 403}); }, 10001},
      {"application refused with HTTP 500", [&] { service.http().Answer(path::kApp, {.status = 500}); }, 10001},
      {"application unanswered", [&] { service.http().Stall(path::kApp); }, 1005, true},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.cause);
    row.arrange();
    ASSERT_EQ(host.BeginEnter(), AV_OK);
    EXPECT_THAT(row.takes_time ? ElapseUntilTold(host) : host.Take(1),
                ElementsAre("enter " + std::to_string(row.result)));
    EXPECT_EQ(host.room(), nullptr);
    apply(0, {own});
  }
  service.http().SetScript(path::kApp, nullptr);
  EXPECT_TRUE(host.Join());
  EXPECT_THAT(host.FinishLog(), AllOf(HasSubstr("HTTP status 403"), HasSubstr("HTTP status 500")));
}

TEST(Entry, IntoATwoPartyRoomIsNotImplemented) {
  TestHost host;
  ASSERT_EQ(host.Start(), AV_OK);
  EnterPairRoomParam pair;
  pair.peer_identifier = "ann";
  ASSERT_EQ(host.context()->EnterRoom(&host, &pair), AV_OK);
  EXPECT_EQ(host.AwaitResult("enter "), AV_ERR_NOT_IMPLEMENTED);
  EXPECT_TRUE(host.Join());
}

// Keeps the body of each application for a room that the service is sent, and lets the service answer it.
void RecordApplications(TestHost& host, Recorder<std::string>& applications) {
  host.service().http().SetScript(path::kApp, [&applications](const service::HttpRequest& request) {
    applications.Add(request.body);
    return std::nullopt;
  });
}

TEST(Entry, KeepsTheAuthorisationForTheNextOneAndOutOfTheLog) {
  Recorder<std::string> applications;
  TestHost host;
  RecordApplications(host, applications);
  ASSERT_EQ(host.Start(), AV_OK);
  EnterMultiRoomParam param = TestHost::RoomParam();
  param.auth_buffer = std::string("open\0sesame", 11);
  param.auth_bits = 0x1122334455667788;
  ASSERT_EQ(host.Enter(param), AV_OK);
  EXPECT_THAT(applications.Take().back(), AllOf(HasSubstr(param.auth_buffer), HasSubstr("\x11\x22\x33\x44\x55")));
  ASSERT_EQ(host.Exit(), AV_OK);

  // Without the option a fixed set of rights is asked for.
  host.context()->SetApplyOption(false);
  const std::string secret = std::exchange(param.auth_buffer, "");
  ASSERT_EQ(host.Enter(param), AV_OK);
  EXPECT_THAT(applications.Take().back(), AllOf(HasSubstr(secret), Not(HasSubstr("\x11\x22\x33\x44\x55"))));

  EXPECT_THAT(host.FinishLog(), AllOf(HasSubstr("auth_buffer_len = 11,"), Not(HasSubstr("sesame")),
                                      Not(HasSubstr("= open")), Not(HasSubstr(ToHex(AsBytes("sesame"))))));
}

// The application for the room carries the buffer in one packet, and a refusal keeps nothing of its call.
TEST(Entry, RefusesAnAuthorisationBufferThatNoApplicationCanCarry) {
  const FrozenClock clock;
  Recorder<std::string> applications;
  TestHost host;
  RecordApplications(host, applications);
  ASSERT_EQ(host.Start(), AV_OK);
  EnterMultiRoomParam param = TestHost::RoomParam();
  param.auth_buffer = std::string(EnterMultiRoomParam::MAX_AUTH_BUFFER_SIZE - 3, '\0') + "end";
  const std::string longest = param.auth_buffer;
  ASSERT_EQ(host.Enter(param), AV_OK);
  EXPECT_THAT(applications.Take().back(), HasSubstr(longest));
  ASSERT_EQ(host.Exit(), AV_OK);

  for (const size_t length : {EnterMultiRoomParam::MAX_AUTH_BUFFER_SIZE + 1, size_t{480}}) {
    param.auth_buffer.assign(length, 'z');
    EXPECT_EQ(host.BeginEnter(param), AV_ERR_INVALID_ARGUMENT) << length;
    // An error line, and so in the file by the time the host hears of the refusal.
    EXPECT_EQ(LevelOf(host.LogSoFar(), "auth_buffer_len = " + std::to_string(length) + ", more than 423."), 'F');
  }
  EXPECT_EQ(host.context()->GetRoom(), nullptr);
  param.auth_buffer.clear();
  ASSERT_EQ(host.Enter(param), AV_OK);
  EXPECT_THAT(applications.Take(), ElementsAre(HasSubstr(longest)));
  EXPECT_THAT(host.FinishLog(), HasSubstr("auth_buffer_len = 424, more than 423."));
}

TEST(Entry, ProposesTheSettingsOfTheRoomsOwnRole) {
  TestHost host;
  host.service().http().Answer(path::kConfig, {.body = R"({"data": {"conf": [
      {"role": "7", "audio": {"codec_prof": 4103, "sample_rate": 16000, "channel": 1, "frame": 40, "kbps": 24},
       "video": {"codec_prof": 5, "format": 1, "fps": 12}, "net": {"rc_anti_dropout": 1}}]}})"});
  ASSERT_TRUE(host.Join());
  // The server grants what is proposed, so it comes back as the settings in force.
  EXPECT_TRUE(WaitUntil([&] {
    return host.context()->GetAudioCtrl()->GetQualityTips().starts_with(
        "Audio:\r\nCodec:4103 SampleRate:16000 bitR:24000 packMS:40 ");
  }));
  EXPECT_THAT(host.FinishLog(),
              AllOf(HasSubstr("FillVideoSpeciLimit Proto:5 320*240 Fps:12"), HasSubstr("dwRecvq:2000")));
}

TEST(Promotion, AsksTheServiceAndNeverDisturbsTheRoom) {
  Recorder<std::string> requests;
  TestHost host;
  host.service().http().SetScript(path::kInfo, [&](const service::HttpRequest& request) {
    requests.Add(request.body);
    return std::nullopt;
  });
  ASSERT_TRUE(host.Join());
  AVRoom::Info info;
  info.room_type = AVRoom::ROOM_TYPE_PAIR;
  EXPECT_EQ(host.context()->PromoteAuthority(&info), AV_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(host.context()->PromoteAuthority(host.room()->GetRoomInfo()), AV_OK);
  EXPECT_THAT(requests.Take(1), Not(IsEmpty()));
  EXPECT_EQ(host.Exit(), AV_OK);
  EXPECT_THAT(host.lines(), IsEmpty());
}

TEST(Controls, ActOnlyInsideARoom) {
  TestHost host;
  ASSERT_EQ(host.Start(), AV_OK);
  AVAudioCtrl& audio = *host.context()->GetAudioCtrl();
  AVVideoCtrl& video = *host.context()->GetVideoCtrl();
  const ExternalCapAbility ability{"my own source", 320, 240, 10};
  EXPECT_FALSE(audio.EnableBoost(true) || audio.IsNSEnable() || video.SetExternalCapAbility(&ability));
  EXPECT_EQ(audio.GetQualityTips() + video.GetQualityTips(), "");

  ASSERT_TRUE(host.Join());
  // The server's settings switch these on, and would undo a switch that came before them.
  ASSERT_TRUE(WaitUntil([&] { return audio.GetQualityTips().starts_with("Audio:\r\nCodec:4103"); }));
  Settle();
  const auto switches = [&] { return std::tuple(audio.IsBoostEnable(), audio.IsNSEnable(), audio.IsAECEnable()); };
  EXPECT_EQ(switches(), std::tuple(false, true, true));
  EXPECT_TRUE(audio.EnableNS(false));
  EXPECT_EQ(switches(), std::tuple(false, false, true));
  EXPECT_TRUE(audio.EnableBoost(true) && audio.EnableAEC(false));
  EXPECT_EQ(switches(), std::tuple(true, false, false));

  EXPECT_THAT(video.GetQualityTips(), AllOf(StartsWith("\r\n\r\nMainVideoSend:\r\n"), EndsWith("MainVideoRecv:\r\n")));
  ASSERT_TRUE(host.AddMember(kAnn, service::kVideoOn) && host.AddMember(kBob));
  EXPECT_THAT(video.GetQualityTips(),
              AllOf(HasSubstr("MainVideoRecv:\r\nUin:5000000002\r\n"), Not(HasSubstr("Uin:5000000003"))));

  // The ability is offered from the next entry on.
  EXPECT_FALSE(video.SetExternalCapAbility(nullptr));
  EXPECT_TRUE(video.SetExternalCapAbility(&ability));
  const auto offered = [&] { return std::string(AsText(host.server().Await(cmd::kPbEnter).value().body)); };
  EXPECT_THAT(offered(), Not(HasSubstr(ability.device_id)));
  ASSERT_EQ(host.Exit(), AV_OK);
  ASSERT_EQ(host.Enter(), AV_OK);
  EXPECT_THAT(offered(), HasSubstr(ability.device_id));
}

// What the member sends.

class AVState : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.Join()); }

  int SelectVideo(bool on) {
    return host_.context()->GetVideoDeviceMgr()->SelectInputDevice(DEVICE_EXTERNAL_CAPTURE, on);
  }

  // The states asked for since the entry's own, once there are that many.
  std::vector<int> Requested(size_t count) {
    EXPECT_TRUE(WaitUntil([&] { return host_.server().Count(cmd::kChangeState) > count; }));
    std::vector<int> states;
    for (const auto& request : host_.server().Requests(cmd::kChangeState)) states.push_back(request.body.at(0));
    return {states.begin() + 1, states.end()};
  }

  FrozenClock clock_;  // nothing is sent twice
  TestHost host_;
};

TEST_F(AVState, ChangesReachTheServerOneByOneAndInOrder) {
  ASSERT_EQ(SelectVideo(true), AV_OK);
  ASSERT_TRUE(host_.Await("endpoints 3 me"));

  host_.server().Inject(cmd::kChangeState, {.hold = true});
  ASSERT_EQ(SelectVideo(false), AV_OK);
  ASSERT_EQ(SelectVideo(true), AV_OK);
  ASSERT_TRUE(host_.Await("endpoints 4 me"));
  EXPECT_THAT(Requested(2), ElementsAre(3, 1));

  host_.server().Release();
  EXPECT_THAT(Requested(3), ElementsAre(3, 1, 3));
  EXPECT_TRUE(host_.Await("endpoints 3 me"));
}

TEST_F(AVState, ARefusalDoesNotHoldUpTheRest) {
  host_.server().Inject(cmd::kChangeState, {.refuse = -12}, 2);
  for (const bool on : {true, false, true}) ASSERT_EQ(SelectVideo(on), AV_OK);
  EXPECT_THAT(Requested(3), ElementsAre(3, 1, 3));
  EXPECT_TRUE(host_.Await("endpoints 3 me"));
}

TEST_F(AVState, RequestsThatTheEngineTurnsDownDoNotBlockLaterOnes) {
  auto& room = static_cast<AVRoomMultiImpl&>(*host_.room());
  // The answers come in order, so the entry's own state is through as well.
  ASSERT_EQ(host_.CancelAllView(), AV_OK);
  ASSERT_EQ(host_.AwaitResult("no views "), AV_OK);
  for (const uint32_t state : {3, 1, 1}) ASSERT_EQ(room.av_state().ChangeAVState(state), AV_OK);

  // Occupies the engine between the first one's answer and the queue's next turn.
  for (int round = 0; !room.GetRoomLogic()->ChangeAVState(3, nullptr); ++round) {
    ASSERT_LT(round, 3000);
    RunPendingCalls(10);
  }
  Settle();
  EXPECT_EQ(room.av_state().requested(), 3u);
  ASSERT_TRUE(WaitUntil([&] { return room.av_state().ChangeAVState(1) == AV_OK; }));
  EXPECT_THAT(Requested(3), ElementsAre(3, 3, 1));
}

// The room object itself.

TEST(RoomObject, AskedToInitialiseAgainKeepsItsSession) {
  TestHost host;
  ASSERT_TRUE(host.Join());
  auto& room = static_cast<AVRoomMultiImpl&>(*host.room());
  IZorSession* const session = room.GetSession();
  IZorRoomLogic* const room_logic = room.GetRoomLogic();
  EXPECT_TRUE(room.Init(kMe, tagInfoForEnterRoom()));
  EXPECT_EQ(room.GetSession(), session);
  EXPECT_EQ(room.GetRoomLogic(), room_logic);
  EXPECT_EQ(host.Exit(), AV_OK);
  EXPECT_THAT(host.server().Members(kTestRoom), IsEmpty());
}

TEST(RoomObject, NotInitialisedIgnoresTheRedirectsEvents) {
  TestHost host;
  ASSERT_EQ(host.Start(), AV_OK);
  const auto room = MakeRef<AVRoomMultiImpl>(static_cast<AVContextImpl&>(*host.context()));
  const CKLRefSinkPtr<CZorSessionSink<AVRoomMultiImpl>> engine(room.get());
  engine->RoomLogic_OnIpRedirect(0);
  engine->RoomLogic_OnIpRedirectStatus(kRedirectSucceeded, 0);
  room->OnApplyRedirectCallback(FlintKit::kAppCmdOk, nullptr);
  Settle();
  EXPECT_EQ(room->GetRoomLogic(), nullptr);
  std::istringstream log(host.FinishLog());
  int refusals = 0;
  for (std::string line; std::getline(log, line);) refusals += line.ends_with("| AV_ERR_ROOM_NOT_INITED.");
  EXPECT_EQ(refusals, 3);
}

// The host has no delegate for pushes that the room does not know, so none of them waits for its main thread.
TEST(RoomObject, LetsNoPushThatTheHostIsNotToldOfWaitForTheMainThread) {
  TestHost host;
  ASSERT_TRUE(host.Join());
  Settle();
  const size_t waiting = os::MainQueue::GetInstance().size();
  const size_t answered = host.server().Count(cmd::kQualityPush + 1);
  constexpr int kPushes = 1000;
  for (int push = 0; push < kPushes; ++push) host.server().Push(kMe, 0x500, Hex("AB"));
  // The engine takes pushes in order and answers this one on its own thread, so the others have come before it.
  host.server().Push(kMe, cmd::kQualityPush, Hex("0002  0003 0004 00000800  0007 0002 0002  00000000"));
  for (auto end = std::chrono::steady_clock::now() + kPatience;
       host.server().Count(cmd::kQualityPush + 1) == answered && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(host.server().Count(cmd::kQualityPush + 1), answered);
  EXPECT_EQ(os::MainQueue::GetInstance().size(), waiting);
}

// A redirect.

class Redirect : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.Join() && host_.AddMember(kAnn, service::kVideoOn)); }

  bool Uses(const char* ip) { return host_.room()->GetQualityTips().find(ip) != std::string::npos; }

  TestHost host_;
  service::RoomServer second_{{.ip = "127.0.0.2", .share_rooms_with = &host_.server()}};
};

TEST_F(Redirect, MovesEveryLaterCallToTheServersThatTheServiceNames) {
  host_.service().app().Change([&](auto& policy) { policy.redirect_servers = {{second_.ip(), second_.port()}}; });
  host_.server().OrderRedirect(kMe);
  ASSERT_TRUE(WaitUntil([&] {
    Elapse(100ms);
    return Uses("127.0.0.2") && !host_.server().Serves(kMe);
  }));
  EXPECT_THAT(host_.lines(), IsEmpty());

  EXPECT_EQ(host_.RequestView("ann"), AV_OK);
  EXPECT_EQ(host_.AwaitResult("view ann "), AV_OK);
  EXPECT_EQ(host_.server().Count(cmd::kRequestViews), 0u);
  EXPECT_EQ(host_.Exit(), AV_OK);
  EXPECT_TRUE(second_.Await(cmd::kQuit));
}

// The thread that wrote the first line whose text begins with `text`.
std::string ThreadOf(const std::string& log, const std::string& text) {
  constexpr size_t kThreadColumn = 30, kThreadWidth = 12;  // after the time and the level
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t content = line.rfind(" | ");
    if (content != std::string::npos && line.compare(content + 3, text.size(), text) == 0) {
      return line.substr(kThreadColumn, kThreadWidth);
    }
  }
  return "nobody";
}

TEST_F(Redirect, AnAnswerOnAnotherThreadIsTakenOnTheMainThread) {
  auto& room = static_cast<AVRoomMultiImpl&>(*host_.room());
  ApplyReply reply;
  const std::vector<uint8_t> key = service::RoomKey(kTestRoom);
  reply.bufData1.assign(key.begin(), key.end());
  reply.pServers = {{.dwIp = second_.ip(), .wPort = second_.port(), .bTcp = true}};
  kl::Thread("answerer", [&] { room.OnApplyRedirectCallback(FlintKit::kAppCmdOk, &reply); }).Join();
  ASSERT_TRUE(WaitUntil([&] {
    Elapse(100ms);
    return Uses("127.0.0.2") && !host_.server().Serves(kMe);
  }));

  const std::string log = host_.FinishLog();
  const std::string main_thread = ThreadOf(log, "EnterRoom. room_id");
  EXPECT_EQ(ThreadOf(log, "int_server_info_. i = 1"), main_thread);
  EXPECT_EQ(ThreadOf(log, "RoomRedirect"), main_thread);
}

TEST_F(Redirect, LeavesTheCallAsItIsWhenTheServiceRefusesOrNamesNobody) {
  const auto applications = std::make_shared<std::atomic<int>>(0);
  host_.service().http().SetScript(path::kApp, [applications](const auto&) {
    ++*applications;
    return std::nullopt;
  });
  for (const service::AppServer::Policy& answer : {service::AppServer::Policy{.result = 1}, {}}) {
    host_.service().app().Change([&](auto& policy) { policy = answer; });
    // An order that comes while the last application is pending is dropped, so a second one proves the first is over.
    const int before = *applications;
    ASSERT_TRUE(WaitUntil([&] { return host_.server().OrderRedirect(kMe) && *applications >= before + 3; }));
  }
  EXPECT_TRUE(Uses("127.0.0.1"));
  EXPECT_EQ(host_.Exit(), AV_OK);
  EXPECT_THAT(host_.lines(), IsEmpty());
}

}  // namespace
}  // namespace veltro::test
