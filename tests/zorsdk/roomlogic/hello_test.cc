// The hello, the figures that come of it, and the watch for a silent server.
#include "keel/text.h"
#include "tests/support/captured_log.h"
#include "tests/zorsdk/roomlogic/room_fixture.h"
#include "zorsdk/roomlogic/packet_counter.h"

namespace veltro::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The inherited constructors let DatagramLayerTest turn on its option through this class.
class HelloTest : public RoomTest {
 protected:
  using RoomTest::RoomTest;

  // Moves to the next hello, and waits until its reply, if there is one, has been dealt with.
  void NextHello() {
    // A hello is due every two seconds. Taking them as one step fires it once, at a time that is
    // known exactly.
    Elapse(2s, 2s);
    RoundTrip();
  }
};

// Follows two hellos, at 2 and 4 seconds after the entry. The traffic between them is set up by
// hand so that each figure in the second hello and in the statistics can be worked out.
TEST_F(HelloTest, ReportsTheTrafficOfItsIntervalAndLearnsTheLine) {
  server_.AddMember(kRoom, kAlice);
  Enter(false);
  const uint32_t start = kl_gettickcount();
  witness_.hello_template.Set({.dwClientCounter = 1000, .wClientValue1 = 1234});

  // The packet with sequence 1 sets no base, so the server's count is taken past it first.
  server_.SendMedia(kRoom, kAlice, MediaBlock(1));
  RoundTrip();
  // The reply is held back for 300 milliseconds of test time, which is exactly the round trip
  // reported.
  server_.Inject(cmd::kHello, {.hold = true});
  NextHello();
  Elapse(300ms);
  server_.Release();
  EXPECT_TRUE(Saw(witness_.hellos, {"rtt 300 loss 0"}));
  EXPECT_EQ(LoadInteger<uint32_t>(Await(cmd::kHello).body.data()), 998u) << "the counter of two seconds ago";

  for (int i = 0; i < 3; ++i) proxy().SendData(MediaBlock(2, 1000), 2);
  server_.SendMedia(kRoom, kAlice, MediaBlock(1, 500));
  // Of five packets in the interval the first arrives, the next three are dropped and the last
  // arrives. The last one is needed, since it shows that others are missing before it.
  server_.Inject(cmd::kMediaDown, {.drop = true}, 3);
  for (int i = 0; i < 4; ++i) server_.SendMedia(kRoom, kAlice, MediaBlock(1, 500));
  RoundTrip();
  witness_.hello_template.Set({.dwClientCounter = 1005, .wClientValue1 = 1234});
  // The reply tells how the server received the member's media: 01F4 is the loss of 500 and 0096
  // the gap of 150, which become wSendLoss and wSendGap.
  server_.Inject(cmd::kHello, {.body = Hex("01F4 0000 0096 0000")});
  // With the 300 milliseconds above this makes up the two seconds to the next hello.
  Elapse(1700ms);
  EXPECT_TRUE(Saw(witness_.hellos, {"rtt 0 loss 500"}));

  CBIPack expected;
  // The first four words are the counter and time of the previous hello and of this one. The 2 and
  // 1000 are the packets and bytes that arrived.
  for (const uint32_t word : {1000u, start + 2000, 1005u, start + 4000, 5u, 2u, 1000u, 300u, 0u, 0u}) {
    expected.Adduint32(word);
  }
  // 04D2 is the 1234 from the template, which also appears as wCpuUsage below.
  expected.AddBuf(Hex("04D2 00 00000000 012C 0020"));
  expected.AddBuf(CBIBuffer(32));
  EXPECT_EQ(ToHex(Await(cmd::kHello).body), ToHex(expected.bytes()));
  // Sent were 3 blocks of 1000 bytes in 2 seconds, which is 12 kilobits and 1.5 packets a second,
  // shown as 2. Received were 1000 bytes in 2 packets, which is 4 kilobits and 1 packet. Three of
  // five lost is 6000 in ten thousandths.
  EXPECT_EQ(room()->GetNetStatistics(), (tagRoomNetStat{.dwSendKbps = 12,
                                                        .dwSendPacketRate = 2,
                                                        .wSendLoss = 500,
                                                        .wSendGap = 150,
                                                        .dwRecvKbps = 4,
                                                        .dwRecvPacketRate = 1,
                                                        .wRecvLoss = 6000,
                                                        .wRecvGap = 300,
                                                        .wCpuUsage = 1234,
                                                        .stServer = AddressOf(server_)}));
}

TEST_F(HelloTest, LearnsWhatTheServerMissedOfItsMedia) {
  Enter();
  // The injections are used up in order: the empty one lets the first packet through, so the drop
  // meets the second. One of four lost is 2500.
  server_.Inject(cmd::kMediaUp, {});
  server_.Inject(cmd::kMediaUp, {.drop = true});
  for (int i = 0; i < 4; ++i) proxy().SendData(MediaBlock(1), 1);
  NextHello();
  NextHello();
  // The second hello reports 0, so the loss is counted anew for each interval.
  EXPECT_TRUE(Saw(witness_.hellos, {"rtt 0 loss 2500", "rtt 0 loss 0"}));
}

TEST_F(HelloTest, TakesANewKeyThatFitsAndNeverLogsIt) {
  const CapturedLog log;
  Enter();
  // Reads the key from the server's side: it sends a fetch and looks at the key that came with it.
  // The round trip makes sure the fetch has arrived.
  const auto key_in_use = [&] {
    EXPECT_TRUE(room()->FetchUserInfo());
    RoundTrip();
    return server_.Requests(cmd::kFetchMembers).back().key;
  };

  NextHello();
  EXPECT_EQ(key_in_use(), Hex("AA BB"));
  server_.ChangeKey(AsBytes("open sesame"));
  NextHello();
  EXPECT_EQ(AsText(key_in_use()), "open sesame");
  // At 256 bytes this key does not fit. It is left aside, and the previous one stays in use.
  server_.ChangeKey(CBIBuffer(256, 'x'));
  NextHello();
  EXPECT_EQ(AsText(key_in_use()), "open sesame");

  // The first text proves that the log was captured at all; without it the absence of the key
  // would say nothing.
  EXPECT_THAT(log.Read(), AllOf(HasSubstr("Request Start"), Not(HasSubstr("sesame"))));
}

TEST_F(HelloTest, OnlySomeRefusalsEndTheRoom) {
  Enter();
  for (const int32_t code : {-9, -8, -7, -12}) {
    server_.Inject(cmd::kPbHello, {.refuse = code});
    NextHello();
  }
  // The codes -9 and -7 pass without an event, while -8 and -12 are reported. None of the four
  // replies counts as a completed hello.
  EXPECT_TRUE(Saw({"refused 116: -8", "refused 116: -12"}));
  EXPECT_TRUE(Saw(witness_.hellos, {}));
}

TEST_F(HelloTest, SilenceBeyondTheTimeoutIsABreakupAtEveryTick) {
  Enter(true, false);
  room()->SetUserInfoFetch(0, 0);
  server_.Inject(service::kAnyCommand, {.drop = true}, service::kAlways);

  // The silence is checked every two seconds. At 30 seconds it is not yet beyond the limit, and
  // the checks at 32 and 34 each report a breakup.
  Elapse(30s, 1s);
  EXPECT_TRUE(Saw({}));
  Elapse(4s, 1s);
  EXPECT_TRUE(Saw({"breakup", "breakup"}));
  // Zero turns the check off, but the silence goes on being measured.
  room()->SetBreakupTimeout(0);
  Elapse(4s, 1s);
  // By now 38 seconds have passed in silence. At 40 the new limit of 41 still holds, and at 42 it
  // is passed, so setting a limit does not start the count again.
  room()->SetBreakupTimeout(41);
  Elapse(2s, 1s);
  EXPECT_TRUE(Saw({}));
  Elapse(2s, 1s);
  EXPECT_TRUE(Saw({"breakup"}));
}

// Pushes and media, well framed but for another member or room, are no sign of life: such a server is as good as
// silent, and is named once. Its failed fetches take the others out of the member list, and leave the member in it.
TEST_F(HelloTest, AServerThatSendsOnlyForOthersIsABreakup) {
  const CapturedLog log;
  server_.AddMember(kRoom, kAlice);
  Enter();
  server_.Inject(service::kAnyCommand, {.drop = true}, service::kAlways);
  uint32_t seq = 1000;
  CBIPack media;
  media.Adduint32(service::kRoomValue);
  media.Adduint32(0);
  media.AddBuf(MediaBlock(1));
  // Three packets that are wrong in one respect each: a push for another member, a push for
  // another room, and media from another room. Each gets a new sequence number, so none can be
  // taken for a repeat.
  const auto send_for_others = [&] {
    server_.SendRaw(kSelf, ServerPacket(++seq, 0x7F, kAlice, kRoom));
    server_.SendRaw(kSelf, ServerPacket(++seq, 0x7F, kSelf, kRoom + 1));
    server_.SendRaw(kSelf, ServerPacket(++seq, 0x18, kAlice, kRoom + 1, media.bytes()));
  };

  for (int second = 0; second < 30; ++second) {
    send_for_others();
    Elapse(1s, 1s);
  }
  EXPECT_TRUE(Saw({}));
  // Sent again right before the limit, so the breakups that follow cannot be due to the packets
  // having stopped.
  send_for_others();
  Elapse(4s, 1s);
  EXPECT_TRUE(Saw({"breakup", "breakup"}));
  EXPECT_TRUE(Saw(witness_.pushes, {}));
  EXPECT_TRUE(Saw(witness_.media, {}));

  room()->SetBreakupTimeout(0);
  Elapse(37s, 1s);
  EXPECT_TRUE(Saw({"leave 8", "order 7"})) << "after the third failed fetch";
  EXPECT_TRUE(room()->GetUserInfo(kSelf));

  const std::string text = log.Read();
  const std::string named =
      kl::Format("The room server 127.0.0.1:%u (TCP) sends packets for another member or room.", server_.port());
  EXPECT_THAT(text, HasSubstr(named));
  // The first and last places are the same, so the line was logged once for the 93 packets sent.
  EXPECT_EQ(text.find(named), text.rfind(named));
}

TEST_F(HelloTest, TellsWhenTheServerStartsAndStopsPassingOnTheMembersSound) {
  Enter();
  // The push alone reports nothing; the change is told at the next hello. The second round expects
  // no line, because the sound was already being heard.
  for (const Lines& expected : {Lines{"heard"}, Lines{}}) {
    server_.Push(kSelf, 0x7F);
    RoundTrip();
    EXPECT_TRUE(Saw(witness_.pushes, {}));
    NextHello();
    EXPECT_TRUE(Saw(witness_.pushes, expected));
  }
  NextHello();
  NextHello();
  // Without further pushes the change back is told once, not at each hello.
  EXPECT_TRUE(Saw(witness_.pushes, {"not heard"}));
  EXPECT_EQ(server_.Count(0x80), 0u);
}

TEST_F(HelloTest, LogsTheMediaOfTenSeconds) {
  const CapturedLog log;
  server_.AddMember(kRoom, kAlice);
  Enter();
  // The sound count is 2 for the two blocks of kind 1, and the video count is 1: of kinds 4 and 5
  // only the 5 is counted.
  for (const uint8_t kind : {1, 1, 4, 5}) proxy().SendData(MediaBlock(kind), kind);
  server_.SendMedia(kRoom, kAlice, MediaBlock(1));
  // This block of 6 bytes is left out of the counts, so recvAudPkgCnt stays at 1.
  server_.SendMedia(kRoom, kAlice, MediaBlock(1, 6));
  server_.SendMedia(kRoom, kAlice, MediaBlock(5));
  RoundTrip();
  // Long enough for two reports. The second covers ten seconds without media and is the bare line.
  Elapse(20s, 1s);

  const std::string text = log.Read();
  EXPECT_THAT(text, HasSubstr("AVDATA in 10 secs, sendAudPkgCnt = 2, sendVidPkgCnt = 1, id = member8, tinyId = 8, "
                              "recvAudPkgCnt = 1, recvVidPkgCnt = 1."));
  EXPECT_THAT(text, HasSubstr("AVDATA in 10 secs."));
}

TEST(PacketCounterTest, TheReportStaysWithinItsLineHoweverManySend) {
  CPacketCounter counter;
  for (uint64_t uin = 1; uin <= 5000; ++uin) counter.AddReceived(uin, MediaBlock(1));
  const auto unknown = [](uint64_t) { return std::string(); };
  // With 5000 members the text has to be cut, and it ends exactly at the limit.
  EXPECT_EQ(counter.TakeReport(unknown).size(), CPacketCounter::kMaxReportLength);
  // Taking a report sets the counts back, so the next one names nobody, even though the members
  // are still known.
  EXPECT_EQ(counter.TakeReport(unknown), "AVDATA in 10 secs");
}

TEST(PacketCounterTest, MembersKeepTheirPlaceAndAreLookedUpUntilKnown) {
  CPacketCounter counter;
  std::vector<uint64_t> looked_up;
  const auto lookup = [&](uint64_t uin) {
    looked_up.push_back(uin);
    // Only kAlice has a name. An empty answer is not remembered, so kBob is asked about again
    // whenever he is reported.
    return uin == kAlice ? std::string("alice") : std::string();
  };
  const auto line = [](const char* id, uint64_t uin, int audio, int video) {
    return kl::Format(", id = %s, tinyId = %llu, recvAudPkgCnt = %d, recvVidPkgCnt = %d", id,
                      static_cast<unsigned long long>(uin), audio, video);
  };

  counter.AddReceived(kAlice, MediaBlock(1));
  counter.AddReceived(kBob, MediaBlock(5));
  EXPECT_EQ(counter.TakeReport(lookup), "AVDATA in 10 secs" + line("alice", kAlice, 1, 0) + line("", kBob, 0, 1));
  counter.AddReceived(kBob, MediaBlock(1));
  counter.AddReceived(kAlice, MediaBlock(2));
  // kBob sent first this time, but the order is that of the first report, so the log lines can be
  // compared with one another.
  EXPECT_EQ(counter.TakeReport(lookup), "AVDATA in 10 secs" + line("alice", kAlice, 0, 1) + line("", kBob, 1, 0));
  counter.AddReceived(kBob, MediaBlock(1));
  // A member without packets in the interval is left out and keeps the place for later.
  EXPECT_EQ(counter.TakeReport(lookup), "AVDATA in 10 secs" + line("", kBob, 1, 0));
  EXPECT_EQ(counter.TakeReport(lookup), "AVDATA in 10 secs");
  // kAlice was looked up once, kBob once for each of the three reports that name him, and the
  // empty report asked about nobody.
  EXPECT_EQ(looked_up, (std::vector<uint64_t>{kAlice, kBob, kBob, kBob}));

  // Clearing forgets the places too, so kBob, who now sends first, comes first.
  counter.Clear();
  counter.AddReceived(kBob, MediaBlock(1));
  counter.AddReceived(kAlice, MediaBlock(1));
  EXPECT_EQ(counter.TakeReport(lookup), "AVDATA in 10 secs" + line("", kBob, 1, 0) + line("alice", kAlice, 1, 0));
}

class DatagramLayerTest : public HelloTest, public testing::WithParamInterface<bool> {
 protected:
  DatagramLayerTest() : HelloTest({.datagram_layer = true}) {}
};

INSTANTIATE_TEST_SUITE_P(, DatagramLayerTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Protobuf" : "Binary"; });

TEST_P(DatagramLayerTest, TheSecondPushMakesTheSenderAndLostMediaIsSentAgain) {
  const bool protobuf = GetParam();
  const uint16_t push = protobuf ? cmd::kPbQualityPush : cmd::kQualityPush;
  // Adding kWide to a command number gives its form with wide ids.
  const uint16_t data_up = cmd::kDataUp + cmd::kWide;
  server_.AddMember(kRoom, kAlice);
  server_.Inject(push, {});
  // The first push goes through and the second is held, so the media sent in between shows what
  // happens with one push alone: it still goes out as a plain kMediaUp.
  server_.Inject(push, {.hold = true});
  Enter(protobuf, false);
  proxy().SendData(MediaBlock(1), 1);
  EXPECT_EQ(Await(cmd::kMediaUp).body, MediaBlock(1));

  server_.Release();
  RoundTrip();
  server_.Inject(data_up, {.drop = true});
  proxy().SendData(MediaBlock(1, 20), 1);
  const service::Request lost = Await(data_up);
  server_.SendMedia(kRoom, kAlice, MediaBlock(1));
  RoundTrip();
  // Small steps let the layer's short timers run in between, as one large step would not.
  Elapse(1900ms, 20ms);
  // The same sequence number shows that this is the lost packet sent again, not a new one.
  EXPECT_EQ(Await(data_up).sequence, lost.sequence);

  NextHello();
  EXPECT_TRUE(Saw(witness_.media, {"kind 1 from 8"})) << "after the playout delay";
  EXPECT_TRUE(room()->GetNetStatistics().bUdtSend);
  EXPECT_TRUE(room()->GetNetStatistics().bUdtRecv);
}

TEST_P(DatagramLayerTest, WithNarrowIdsMediaIsAcknowledgedAndAGapIsFilled) {
  server_.AddMember(kRoom, kAlice);
  Enter(GetParam(), false);
  RoundTrip();
  // Only the sending side changes to narrow ids; the media from the server still comes as
  // kDataDown with kWide.
  room()->EnableUDTV2(false);
  proxy().SendData(MediaBlock(1), 1);
  EXPECT_EQ(Await(cmd::kDataUp).body, MediaBlock(1));

  server_.Inject(cmd::kDataDown + cmd::kWide, {});
  // The first packet passes and the second is dropped, so the third arrives with a gap before it.
  // This is what makes the member ask for a resend.
  server_.Inject(cmd::kDataDown + cmd::kWide, {.drop = true});
  for (int i = 0; i < 3; ++i) server_.SendMedia(kRoom, kAlice, MediaBlock(1));
  RoundTrip();
  Elapse(1s, 20ms);
  Await(cmd::kResendRequest);
  RoundTrip();
  Elapse(2s, 20ms);

  EXPECT_TRUE(Saw(witness_.media, Lines(3, "kind 1 from 8")));
  // Three seconds have gone by without a second copy, so the acknowledgement has reached the
  // sender.
  EXPECT_EQ(server_.Count(cmd::kDataUp), 1u);
}

TEST_F(HelloTest, TheDatagramProposalGoesIntoAnOptionWithoutTheTimelineDelta) {
  Open({AddressOf(server_)});
  tagZorAbilityOption option;
  // Without a proposal there is nothing to fill in, and the call says so.
  EXPECT_FALSE(room()->FillUDTLimit(option));

  tagSpeciUDTParam proposal{{.dwSendq = 1, .dwTimerResendCnt = 11}, 12, 13};
  room()->SetSpeciUDTParam(proposal);
  EXPECT_TRUE(room()->FillUDTLimit(option));
  // The 12 and 11 style values must arrive unchanged and only the delta as zero, so the expected
  // value is made from the proposal itself after it was handed over.
  proposal.dwTimelineDelta = 0;
  EXPECT_EQ(option.stSpeciParam.pSpeciUDTParam, proposal);
}

}  // namespace
}  // namespace veltro::test
