// Entering, leaving, and the session's end.
#include <thread>
#include <utility>

#include "group_video_access.pb.h"
#include "os/main_queue.h"
#include "service/room/bodies.h"
#include "tests/support/bytes.h"
#include "tests/zorsdk/session/session_fixture.h"
#include "zorsdk/proto/pb_convert.h"
#include "zorsdk/session/sdk.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

using SessionEntry = SessionTest;

TEST_F(SessionEntry, TheFactorysSessionEntersWithThisMachinesAbilities) {
  IZorSDK* const sdk = ZORAPI_GetSDKInstance();
  EXPECT_FALSE(sdk->CreateSession(1, 0, {}, {}, client.sink, 0)) << "no server";
  EXPECT_EQ(sdk->CreateSession(Address(false))->GetRoomLogic()->GetRoomID(), 0u);

  const tagNetworkAddr address = Address(false);
  session = sdk->CreateSession(1, 0, {&address, 1}, service::RoomKey(kRoom), client.sink, 0);
  ASSERT_TRUE(session);
  audio()->SetAudParam({.dwFs = 16000});
  session->GetVideoLogic()->EnumDevice(nullptr);
  session->GetVideoLogic()->SetVideoCodecParam({.dwWidth = 320});
  tagSpeciUDTParam datagram_layer;
  datagram_layer.dwSendq = 1234;
  session->GetRoomLogic()->SetSpeciUDTParam(datagram_layer);
  ASSERT_TRUE(session->Request({}, client.requested));
  EXPECT_THAT(client.lines, ElementsAre("state 0 1"));
  ASSERT_TRUE(client.Hears("state 1 3"));
  EXPECT_THAT(client.lines, ElementsAre("requested 0 12"));

  const service::Request entry = server.Await(cmd::kPbEnter).value();
  EXPECT_EQ(entry.uin, kSelf);
  pb::GroupVideoBodyReq body;
  ASSERT_TRUE(body.ParseFromString(std::string(AsText(entry.body))));
  const pb::AbilityOption& option = body.create_room_and_in_req().ability_option();
  EXPECT_EQ(option.general_limit().text5(), "windows");
  EXPECT_EQ(option.general_limit().value3(), 5u);
  EXPECT_EQ(option.general_limit().value6(), 1u);
  EXPECT_GT(option.general_limit().cpu_limit().value3(), 0u);
  EXPECT_EQ(ToHex(AsBytes(option.audio_limit().data4())), "AA 88 AA BB");
  EXPECT_THAT(ToHex(AsBytes(option.audio_limit().data5())), StartsWith("87 65 43 21 00 01"));
  EXPECT_EQ(option.speci_param().aud_param().sample_rate(), 16000u);
  EXPECT_EQ(option.speci_param().vid_param().width(), 320u);
  EXPECT_EQ(option.speci_param().udt_param().sendq(), 1234u);
}

TEST_F(SessionEntry, TheFactoryHandsItsLastArgumentToTheMakerOfTheEngine) {
  static std::atomic<int64_t> seen = -1;
  CZorSDK sdk([](uint32_t argument) {
    seen = argument;
    return CreateMultiAvox();
  });
  const tagNetworkAddr address = Address(true);
  EXPECT_TRUE(sdk.CreateSession(1, 0, {&address, 1}, service::RoomKey(kRoom), client.sink, 7));
  EXPECT_EQ(seen.exchange(-1), 7);
  EXPECT_TRUE(sdk.CreateSession(address));
  EXPECT_EQ(seen.exchange(-1), 0);

  CZorSDK failing([](uint32_t) { return CScopePtr<IAvox>(); });
  EXPECT_FALSE(failing.CreateSession(address));
}

TEST_F(SessionEntry, EachFormOfEntryUsesItsOwnCommand) {
  server.AddMember(kRoom, kAnn);
  const struct {
    bool protobuf;
    bool accept;
    uint16_t command;
  } kCases[] = {{false, false, cmd::kEnter}, {false, true, cmd::kAccept}, {true, true, cmd::kPbAccept}};
  for (const auto& [protobuf, accept, command] : kCases) {
    Create(true, kRoom);
    session->SetPBMode(protobuf);
    ASSERT_TRUE(accept ? session->Accept({}, client.AcceptCallback()) : session->Request({}, client.requested));
    ASSERT_TRUE(WaitUntil([&] { return session->GetRoomLogic()->GetRoomState() == kRoomEntered; }));
    EXPECT_THAT(client.lines.back(), StartsWith(accept ? "accepted 0 12" : "requested 0 12"));
    EXPECT_TRUE(server.Await(command));
    session->Close(0, client.quit);
    ASSERT_TRUE(client.Hears("quit 0"));
  }
  EXPECT_EQ(server.Count(cmd::kPbEnter), 0u);
}

TEST_F(SessionEntry, AnEntryThatCannotBeSentFailsAndLeavesTheRoomFreeForTheNext) {
  Create(true, kRoom);
  // Without its abilities, and without memory to ask for them, which would otherwise leave the entry unanswered.
  for (const bool no_memory : {false, true}) {
    SCOPED_TRACE(no_memory);
    engine->knows_its_abilities = false;
    engine->abilities_find_no_memory = no_memory;
    ASSERT_TRUE(session->Request({}, client.requested));
    Settle();
    ASSERT_TRUE(session->Accept({}, client.AcceptCallback()));
    Settle();
    EXPECT_THAT(std::exchange(client.lines, {}), ElementsAre("state 0 1", "state 1 0", "requested -2 0",  //
                                                             "state 0 2", "state 2 0", "accepted -2 12 0"));
  }
  engine->knows_its_abilities = true;
  engine->abilities_find_no_memory = false;
  Enter();
}

TEST_F(SessionEntry, ClosingOvertakesARequest) {
  CKLEvent closed;
  {
    const CZorWorkTaskHelper work;
    work->PushTask([&] { closed.Wait(); });
  }
  client.on_line = [&](const std::string& line) { EXPECT_THAT(line, testing::AnyOf("state 0 1", "quit -2")); };
  ASSERT_TRUE(session->Request({}, client.requested));
  session->Close(0, client.quit);
  closed.Post();
  ASSERT_TRUE(client.Hears("quit -2"));
  Settle();
  EXPECT_EQ(server.Count(cmd::kPbEnter), 0u);
}

TEST_F(SessionEntry, AClosedSessionIsSilentAndOutlivesItsClientUntilTheQuitIsOver) {
  Enter();
  StartSound();
  const auto old_audio = audio();
  EXPECT_EQ(audio(), old_audio);
  server.Inject(cmd::kQuit, {.hold = true});
  old_audio->StopPlay();  // its event is on its way, or about to be
  client.lines.clear();

  session->Close(7, client.quit);
  EXPECT_FALSE(engine->IsStarted(AvoxSide::kAudioCapture));
  EXPECT_NE(audio(), old_audio);
  session = nullptr;
  EXPECT_THAT(ToHex(server.Await(cmd::kQuit).value().body), StartsWith("00 00 00 07"));
  EXPECT_NE(engine->sink, nullptr);

  server.Release();
  ASSERT_TRUE(WaitUntil([&] { return engine->sink == nullptr; }));
  EXPECT_THAT(client.lines, ElementsAre("quit 0"));
}

TEST_F(SessionEntry, TheClientMayLetGoFromInsideAnyEvent) {
  for (const std::string last : {"state 0 1", "state 1 3", "kicked 1"}) {
    Create();
    client.lines.clear();
    client.on_line = [&](const std::string& line) {
      if (line != last) return;
      session->Close(0, nullptr);
      session = nullptr;
    };
    session->Request({}, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !session || client.HasHeard("state 1 3"); }));
    if (session) server.Kick(kSelf);
    ASSERT_TRUE(WaitUntil([&] { return !session && WorkThreadIsFree(); })) << last;
    EXPECT_EQ(client.lines.back(), last);
  }
}

TEST_F(SessionEntry, TheLastReferenceMayGoOnAThreadThatTheWorkThreadIsWaitingFor) {
  Enter();
  StartSound();
  // The microphone's thread lets go of the session while the work thread is ending that very thread.
  struct Handover {
    CScopePtr<IZorSession> session;
    CKLEvent inside;
    CKLEvent stopping;
  } handover;
  const auto logic = audio();
  handover.session = std::move(session);
  const MixAudioCallback let_go = [](const MixAudio&, void* context) {
    auto& handover = *static_cast<Handover*>(context);
    if (!handover.session) return 0;
    handover.inside.Post();
    handover.stopping.Wait();
    handover.session = nullptr;
    return 0;
  };
  logic->StartMixInput(let_go, kMixKindLocal, &handover);
  handover.inside.Wait();
  logic->StopRecord();
  ASSERT_TRUE(WaitUntil([&] { return !engine->IsStarted(AvoxSide::kAudioCapture); }));
  handover.stopping.Post();
  ASSERT_TRUE(WaitUntil([&] { return !logic->GetPlayVolume(); }));
  EXPECT_FALSE(engine->IsStarted(AvoxSide::kAudioPlayback));
}

TEST_F(SessionEntry, ARedirectCarriesTheCallToTheOtherServer) {
  service::RoomServer other({.ip = "127.0.0.2", .share_rooms_with = &server});
  Enter();
  StartSound();
  const auto first_room = session->GetRoomLogic();
  server.OrderRedirect(kSelf, 9);
  ASSERT_TRUE(client.Hears("redirect 9"));

  const tagNetworkAddr address{other.ip(), other.port(), true};
  ASSERT_TRUE(session->RoomRedirect(kRoom, {&address, 1}, service::RoomKey(kRoom)));
  ASSERT_TRUE(client.Hears("redirected 0"));
  EXPECT_NE(session->GetRoomLogic(), first_room);
  EXPECT_EQ(other.Await(cmd::kPbEnter).value().body, server.Await(cmd::kPbEnter).value().body);
  EXPECT_TRUE(other.Await(cmd::kMediaUp));
  EXPECT_TRUE(WaitUntil([&] { return audio()->IsSpeaking(kSelf); })) << "a redirect starts the speaking check";
}

// Until the redirect is over, the new room's lists of senders are the redirect's to read, on the main thread. However
// many come while that thread is busy, one call waits for them.
TEST_F(SessionEntry, ARedirectWaitsForTheNewRoomsSendersAsOneCall) {
  const FrozenClock frozen;
  service::RoomServer other({.ip = "127.0.0.2", .share_rooms_with = &server});
  Enter();
  const auto first_room = session->GetRoomLogic();
  const tagNetworkAddr address{other.ip(), other.port(), true};
  ASSERT_TRUE(session->RoomRedirect(kRoom, {&address, 1}, service::RoomKey(kRoom)));
  ASSERT_TRUE(WaitUntil([&] { return session->GetRoomLogic() != first_room; }));
  Settle();

  const size_t waiting = os::MainQueue::GetInstance().size();
  const size_t answered = other.Count(cmd::kVideoStatePush + 1);
  constexpr size_t kPushes = 1000;
  for (size_t push = 0; push < kPushes; ++push) other.Push(kSelf, cmd::kVideoStatePush, service::VideoState({}));
  for (auto end = std::chrono::steady_clock::now() + kPatience;
       other.Count(cmd::kVideoStatePush + 1) < answered + kPushes && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(other.Count(cmd::kVideoStatePush + 1), answered + kPushes);
  // One call for the lists, and under load a few events of the new room that were still on their way as the queue
  // was counted, each with the batch after it; a call a push would be a thousand.
  EXPECT_LE(os::MainQueue::GetInstance().size(), waiting + 8);
  Elapse(10s);
  EXPECT_TRUE(client.Hears("redirected 0"));
}

// With the datagram layer on, packets also arrive on its receiver's thread.
struct SessionUnderTraffic : SessionTest {
  SessionUnderTraffic() : SessionTest({.datagram_layer = true}) {}
};

TEST_F(SessionUnderTraffic, ClosingOrDroppingItIsClean) {
  const Talker ann(server, kAnn);
  for (int round = 0; round < 2; ++round) {
    Create(false);
    tagSpeciUDTParam little_delay;
    little_delay.dwTimelineDelta = 20;
    session->GetRoomLogic()->SetSpeciUDTParam(little_delay);
    Enter();
    StartSound();
    audio()->SetSpeakingCheckInterval(10, 1);
    // The receiver takes its settings from the third push, and holds back whoever it heard before that.
    const size_t answers = 3 * (round + 1);
    ASSERT_TRUE(WaitUntil([&] { return server.Count(cmd::kPbQualityPush + 1) >= answers; }));
    const Talker bob(server, kBob);
    ASSERT_TRUE(WaitUntil([&] {
      session->SetIgnoreUserAudio(engine->inputs.size() % 2, kAnn);
      return engine->inputs_off_work_thread > 3;
    }));
    if (round % 2) session->Close(0, nullptr);
    session = nullptr;
    ASSERT_TRUE(WaitUntil(WorkThreadIsFree));
    server.Disconnect(kSelf);
    EXPECT_EQ(engine->sink, nullptr);
    EXPECT_FALSE(engine->IsStarted(AvoxSide::kAudioPlayback));
  }
}

}  // namespace
}  // namespace veltro::test
