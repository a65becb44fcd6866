// A session inside its room.
#include <array>
#include <atomic>
#include <functional>

#include "avox/virtual_devices.h"
#include "group_video_access.pb.h"
#include "tests/support/bytes.h"
#include "tests/support/captured_log.h"
#include "tests/support/media.h"
#include "tests/support/virtual_cameras.h"
#include "tests/zorsdk/session/session_fixture.h"
#include "zorsdk/proto/pb_convert.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Input = SpyEngine::Input;

using SessionCall = SessionTest;

// Only Elapse brings a hello.
struct SessionHello : FrozenClock, VirtualCameras, SessionTest {
  pb::LostDataUploadReq NextReport() {
    pb::GroupVideoBodyReq body;
    EXPECT_TRUE(body.ParseFromString(std::string(AsText(NextHello().body))));
    return body.lost_data_upload_req();
  }
};

CBIBuffer Block(uint8_t kind, size_t size = kMinBlockSize) {
  CBIBuffer block(size);
  block[kBlockKindOffset] = kind;
  return block;
}

// What another member's engine makes of these packets.
Sound Decode(const std::vector<service::Request>& packets) {
  const CScopePtr<IAvox> listener = CreateMultiAvox();
  Sound sound;
  for (const service::Request& packet : packets) {
    listener->InputPacket(packet.uin, 0, packet.body, packet.uin);
    alignas(int16_t) std::array<uint8_t, kAvoxPullAudioBytes> buffer{};
    uint32_t bytes = 0;
    listener->PullAudio(buffer, bytes, sound.rate, sound.channels);
    sound.Append({reinterpret_cast<const int16_t*>(buffer.data()), bytes / sizeof(int16_t)});
  }
  return sound;
}

TEST_F(SessionCall, ItIsHeardAndHears) {
  Enter();
  StartSound();
  const Talker ann(server, kAnn);
  EXPECT_TRUE(WaitUntil([&] { return ToneAmplitude(ReadWav(speaker_file).Tail(100ms), Talker::kPitch) > 6000; }));
  ASSERT_TRUE(WaitUntil([&] { return server.Count(cmd::kMediaUp) >= 25; }));
  EXPECT_GT(ToneAmplitude(Decode(server.Requests(cmd::kMediaUp)).Tail(100ms), 440), 6000);
}

TEST_F(SessionCall, SpeakingStartsAndStops) {
  Enter();
  audio()->SetSpeakingCheckInterval(500, 3);
  StartSound();
  EXPECT_TRUE(client.Hears(Line("speaks", kSelf)));
  {
    const Talker ann(server, kAnn);
    EXPECT_TRUE(client.Hears("speaks 42"));
  }
  EXPECT_TRUE(WaitUntil([&] {
    Elapse(500ms, 500ms);
    return client.HasHeard("silent 42");
  }));
}

TEST_F(SessionCall, IgnoredAndBlacklistedMembersAreNotPlayed) {
  constexpr uint64_t kLast = 44;
  Enter();
  for (const uint64_t uin : {kAnn, kBob, kLast}) server.AddMember(kRoom, uin);
  const auto played = [&] {
    for (const uint64_t uin : {kAnn, kBob, kLast}) server.SendMedia(kRoom, uin, Block(kBlockAudio));
    EXPECT_TRUE(WaitUntil([&] { return engine->inputs.size() > 0 && engine->inputs.all().back().key == kLast; }));
    UinList senders;
    for (const Input& input : engine->inputs.Take()) senders.push_back(input.key);
    return senders;
  };
  session->SetIgnoreUserAudio(true, kAnn);
  session->SetIgnoreUserAudio(true, kAnn);
  EXPECT_EQ(played(), (UinList{kBob, kLast}));
  session->SetIgnoreUserAudio(false, kAnn);
  audio()->Blacklist_Add(kBob);
  EXPECT_EQ(played(), (UinList{kAnn, kLast}));
  audio()->Blacklist_Remove(kBob);
  EXPECT_EQ(played(), (UinList{kAnn, kBob, kLast}));
}

// Counts the pictures of each kind of stream.
struct Render final : IAVVideoRender {
  void CheckFormat(uint64_t, VideoKind, bool&, tagSIZE&, uint8_t) override {}
  void DoRender(uint64_t, VideoKind kind, ByteSpan, tagSIZE, uint8_t, uint32_t) override {
    ++(kind == VideoKind::kCamera ? camera : second_stream);
  }
  std::atomic<int> camera = 0;
  std::atomic<int> second_stream = 0;
};

// Unlike the server's own relay, this asks neither what the block is nor whether it is wanted.
void Deliver(service::RoomServer& server, uint64_t sender, ByteSpan block) {
  CBIPack packet;
  packet.AddBuf(Hex("02 0000 00000001 0018"));
  packet.Adduint64(sender);
  packet.AddBuf(Hex("0000000C 0000004D 00000000"));
  packet.AddBuf(block);
  packet.Adduint8(3);
  packet.Setuint16(static_cast<uint16_t>(packet.GetBufferOutLen()), 1);
  server.SendRaw(kSelf, packet.bytes());
}

TEST_F(SessionCall, BothVideoStreamsGoOutAndComeIn) {
  Enter();
  Render render;
  const auto video = session->GetVideoLogic();
  video->SetVideoRender(kAnn, &render);
  video->SubVideo().SetSubVideoRender(kAnn, &render);
  video->SubVideo().SetSubVideoSrcType(kVideoSrcScreen);
  video->StartDecode();
  video->StartEncode();
  video->StartSubEncode();
  Settle();

  // What the session sends comes back as Ann's.
  const CBIBuffer picture = MovingPicture(160, 120, 0);
  EXPECT_TRUE(WaitUntil([&] {
    video->InputCaptureFrame(kFrameI420, picture, {160, 120}, 0);
    video->SubVideo().InputSubCaptureFrame(kFrameI420, picture, {160, 120}, 0);
    while (const auto sent = server.Await(cmd::kMediaUp, 10ms)) Deliver(server, kAnn, sent->body);
    return render.camera > 0 && render.second_stream > 0;
  }));
  session->Close(0, nullptr);
}

TEST_F(SessionCall, TheEngineIsToldWhetherItsBlockWentOut) {
  IAvoxSink& sink = *engine->sink;
  EXPECT_FALSE(sink.OnOXSendData(Block(kBlockAudio, 6))) << "outside the room";
  Enter();
  EXPECT_FALSE(sink.OnOXSendData(Block(kBlockAudio, 5)));
  EXPECT_TRUE(sink.OnOXSendData(Block(kBlockAudio, 6)));
  EXPECT_EQ(server.Await(cmd::kMediaUp).value().body.size(), 6u);
}

TEST_F(SessionCall, ABlockGoesWhereItsKindSays) {
  Enter();
  const auto send = std::bind_front(Deliver, std::ref(server));
  Render render;
  session->GetVideoLogic()->SetVideoRender(kAnn, &render);
  const uint64_t index = static_cast<ICoreVideoLogic&>(*session->GetVideoLogic()).GetStreamIndex(kAnn);
  ASSERT_NE(index, 0u);

  send(kAnn, Block(kBlockAudio, 6));
  send(kBob, Block(kBlockBigVideo));  // has no render
  for (uint8_t kind = 0; kind < 12; ++kind) send(kAnn, Block(kind));
  send(kBob, Block(6));
  EXPECT_THAT(client.data_blocks.Take(3), ElementsAre("six 42", "nine 42", "six 43"));
  EXPECT_THAT(engine->inputs.Take(), ElementsAre(Input{kAnn, 1}, Input{index, 2}, Input{index, 3}, Input{index, 4}));
  session->GetVideoLogic()->ClearVideoRender();
}

TEST_F(SessionCall, TheRoomsEventsReachTheClient) {
  Enter();
  server.AddMember(kRoom, kAnn);
  EXPECT_TRUE(client.Hears("joined 42"));
  server.AddMember(kRoom, kAnn, service::kVideoOn);
  EXPECT_TRUE(WaitUntil([&] { return client.HasHeard("changed 42") && client.HasHeard("video 42"); }));
  server.RemoveMember(kRoom, kAnn);
  EXPECT_TRUE(client.Hears("left 42"));
  server.ChangePrivilege(kSelf, 2, 8);
  EXPECT_TRUE(client.Hears("privilege 2 8"));

  server.Push(kSelf, 0x500);
  server.Push(kSelf, 0x502, Hex("AB CD"));
  EXPECT_TRUE(client.Hears("push 1280 0"));
  EXPECT_TRUE(client.Hears("push 1282 2"));
  EXPECT_EQ(ToHex(server.Await(0x503).value().body), "AB CD");
  EXPECT_EQ(server.Count(0x501), 0u);

  server.Inject(cmd::kPbHello, {.refuse = -11});
  Elapse(2000ms, 2000ms);
  EXPECT_TRUE(client.Hears(Line("refused", cmd::kPbHello + 1, -11)));
  server.Disconnect(kSelf);
  EXPECT_TRUE(client.Hears("breakup"));
}

TEST_F(SessionCall, BothFormsOfQualityPushReachTheEncoders) {
  Enter();
  StartSound();
  session->GetVideoLogic()->StartEncode();
  Settle();
  engine->audio_sets.Take();
  engine->video_sets.Take();

  pb::GroupVideoBodyReq push;
  pb::AudioControl& sound = *push.mutable_select_ability_req()->mutable_audio_control();
  sound.set_value1(8000);
  server.Push(kSelf, cmd::kPbQualityPush, AsBytes(push.SerializeAsString()));  // without its video half
  sound.set_value1(24000);
  sound.set_value7(3);
  sound.set_value8(5);
  pb::ViewStruct& picture = *push.mutable_select_ability_req()->mutable_video_control()->mutable_view1();
  picture.set_value2(kVideoCodecVP8);
  picture.set_value3(240);
  picture.set_value4(320);
  picture.set_value5(10);
  picture.set_value6(200);
  server.Push(kSelf, cmd::kPbQualityPush, AsBytes(push.SerializeAsString()));
  EXPECT_EQ(engine->video_sets.Take(1).at(0).oBigStream.dwWidth, 320u);
  EXPECT_THAT(engine->audio_sets.Take(),
              ElementsAre(tagAudioQosParam{.dwSampleRate = 24000, .dwRECN = 5, .dwRECM = 3}));

  // H.264 row 19, mono row 9.
  server.Push(kSelf, cmd::kQualityPush, Hex("0002  0003 0004 00000800  0007 0002 0002  00000000"));
  const tagVideoStreamQos big = engine->video_sets.Take(1).at(0).oBigStream;
  EXPECT_EQ((std::array{big.dwCodecType, big.dwWidth, big.dwHeight}), (std::array{kVideoCodecH264, 640u, 480u}));
  EXPECT_THAT(engine->audio_sets.Take(),
              ElementsAre(tagAudioQosParam{16000, 0x1006, 1, 30000, 0, 0, 5, 3, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(SessionCall, TheEnginesEventsAreCheckedAndALostMicrophoneIsReplaced) {
  audio()->SetSpeakingCheckInterval(60000, 1);
  IAvoxSink& sink = *engine->sink;
  EXPECT_TRUE(sink.OnOXEvent(0, kAvoxEventRemoteVoice, 0, nullptr));
  EXPECT_TRUE(sink.OnOXEvent(0, kAvoxEventDeviceLost, kAvoxLostCapture, nullptr));
  EXPECT_FALSE(sink.OnOXSendData(Block(kBlockAudio, 5)));
  Settle();
  EXPECT_THAT(client.lines, IsEmpty());

  const std::string headset = avox::PlugVirtualDevice(AudioDirection::kCapture, "tone:900");
  audio()->SetRecDeviceID(headset);
  audio()->StartRecord();
  ASSERT_TRUE(client.Hears("start " + headset + " 0"));
  Settle();
  avox::UnplugVirtualDevice(AudioDirection::kCapture, headset);
  EXPECT_TRUE(WaitUntil([&] { return audio()->GetRecDeviceID() == "virtual-microphone:tone"; }));
}

TEST_F(SessionHello, ItReportsTheClientsValuesAndTheStateOfTheMedia) {
  Plug("front");
  Enter();
  pb::LostDataUploadReq report = NextReport();
  EXPECT_EQ((std::array{report.value3(), report.value15(), report.value16()}), (std::array{1001u, 1002u, 1003u}));
  EXPECT_EQ(report.value13(), 0x07u) << "a camera that is not sent, and no microphone";
  EXPECT_EQ(report.value17(), 0u);
  EXPECT_EQ(report.value24(), 0u);
  EXPECT_THAT(engine->round_trips.Take(1), ElementsAre(0));

  StartSound();
  const auto video = session->GetVideoLogic();
  video->SetExternalCaptureMode(true);
  video->StartEncode();
  video->SubVideo().SetSubVideoSrcType(kVideoSrcScreen);
  {
    const Talker ann(server, kAnn);
    engine->inputs.Take(5);
  }
  report = NextReport();
  EXPECT_EQ(report.value13(), 0x01u);
  EXPECT_EQ(report.value17(), 0x800u);
  EXPECT_EQ(report.value24(), 0x200u);
  EXPECT_GE(report.audio_report_state().value1(), 5u);
  EXPECT_EQ(report.audio_report_state().value10(), 0u) << "the number of senders is not reported";
  ASSERT_EQ(report.audio_report_state().channels_size(), 1);
  EXPECT_EQ(report.audio_report_state().channels(0).value1(), kAnn);
}

TEST_F(SessionHello, TheTipsAreLoggedAtEveryThirdWithTheIntervalsFigures) {
  const CapturedLog captured;
  Enter();
  server.AddMember(kRoom, kBob, service::kVideoOn);
  ASSERT_TRUE(client.Hears("joined 43"));
  {
    const Talker ann(server, kAnn);
    engine->inputs.Take(5);
  }
  for (int hello = 0; hello < 6; ++hello) NextHello();

  const std::string log = captured.Read();
  int tips = 0;
  for (size_t at = 0; (at = log.find("tip : \\x0A", at)) != std::string::npos; ++at) ++tips;
  EXPECT_EQ(tips, 2);
  EXPECT_THAT(log, testing::ContainsRegex("Pkg: [1-9][0-9]*\\(total\\)"));
  EXPECT_THAT(log, HasSubstr("MainVideoRecv:\\x0D\\x0AUin:43\\x0D\\x0A"));  // the tips are one line
  EXPECT_THAT(log, testing::Not(HasSubstr("Uin:42")));
}

}  // namespace
}  // namespace veltro::test
