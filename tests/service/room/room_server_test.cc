#include "service/room/room_server.h"

#include <gmock/gmock.h>

#include "tests/service/room/raw_client.h"
#include "tests/support/bytes.h"
#include "tests/support/wait.h"

namespace veltro::service {
namespace {

using test::Hex;
using test::kTcp;
using test::kUdp;
using test::RawClient;
using testing::ElementsAre;
using testing::IsEmpty;

// Members 0x0A, 0x0B and 0x0C of room 5, as they stand on the wire.
const std::string kA = " 000000000000000A ";
const std::string kB = " 000000000000000B ";
const std::string kC = " 000000000000000C ";
const std::string kRoom = " 00000005 0000004D ";

// A binary-form client that has entered room 5, fetched the list and had its greeting.
struct Member : RawClient {
  Member(const RoomServer& server, std::string id, test::Transport transport = kTcp)
      : RawClient(server, transport), uin(std::move(id)) {
    Ask("0009", "0000 00000000", "00000000 00000005 *");
    Ask("000B", "00000000", "*");
    quality_push = test::ToHex(Receive());
    ExpectPush("004F", "*");
  }

  void Command(const std::string& command, const std::string& body) {
    Send("00000001" + command + uin + kRoom + "00" + body);
  }
  void ExpectReply(const std::string& body, const std::string& result = "00000000") {
    Expect("00000001 ????" + uin + result + "0000" + body);
  }
  void Ask(const std::string& command, const std::string& body, const std::string& reply) {
    Command(command, body);
    ExpectReply(reply);
  }
  void ExpectPush(const std::string& command, const std::string& body) {
    Expect("0001????" + command + uin + "00000005" + body);
  }
  // The server works in order, so a reply that comes next shows that nothing else was on its way.
  void ExpectNothing() { Ask("00F1", "EE", "EE"); }

  void SendBlock(const std::string& kind) { Send("00000001 0017" + uin + kRoom + "00001234 00000000" + kind + "AAAA"); }
  void ExpectBlock(const std::string& from, const std::string& kind) {
    Expect("???????? 0018" + from + kRoom + "0000???? 00000000" + kind + "AAAA");
  }

  const std::string uin;
  std::string quality_push;
};

class RoomServerOver : public testing::TestWithParam<test::Transport> {};
INSTANTIATE_TEST_SUITE_P(Both, RoomServerOver, testing::Values(kTcp, kUdp));

TEST_P(RoomServerOver, BinaryMemberEntersByKeyAndIsGreetedOnlyAfterItsNextPacket) {
  RoomServer server;
  RawClient a(server, GetParam());
  for (int repeat = 0; repeat < 2; ++repeat) {
    a.Send("00000007 0009" + kA + "00000000 00000000 04 00000005 0000 00000000");
    a.Expect("00000007 000A" + kA + "00000000 0000 00000000 00000005 0000004D 00000000 00000009");
  }
  EXPECT_EQ(server.Await(cmd::kEnter)->key, RoomKey(5));

  a.Send("00000008 000B" + kA + kRoom + "00 00000000");
  a.Expect("00000008 000C" + kA + "00000000 0000 00000000 00000001 0001" + kA + "04 00 00000000");
  a.Expect("00010001 001B" + kA + "00000005 0003 0003 0004 00000800 0007 0002 0200 000F 0001 00 00000000");
  a.Expect("00010002 004F" + kA + "00000005 0000 00000000");
  a.Send("00010002 0050" + kA + kRoom + "00000001 00000000");
  EXPECT_EQ(server.Await(0x50)->result, 1);

  for (int repeat = 0; repeat < 2; ++repeat) {
    a.Send("00000009 0011" + kA + kRoom + "00 00000000 00000000");
    a.Expect("00000009 0012" + kA + "00000000 0000 00000000");
  }
  EXPECT_THAT(server.Members(5), IsEmpty());
  a.Send("0000000A 0015" + kA + kRoom + "00");
  a.Expect("0000000A 0016" + kA + "FFFFFFF5 *");
}

TEST_P(RoomServerOver, ProtobufMemberGetsItsOwnProposalAsItsSettings) {
  RoomServer server;
  server.ChangeKey(Hex("BEEF"));
  RawClient a(server, GetParam());
  // It proposes VP8 at 320x240 and 16 kHz sound.
  a.Send(
      "28 0000000D 00000016 0801 1209 0807 108902 180A 2005"
      "0A14 0A12 2210 1208 0802 10C002 18F001 1A04 1080FD00 29");
  a.Expect("28 0000000F 0000000A 0801 120B 0807 108A02 180A 2005 5800 0A08 1005 1809 204D 2800 29");

  a.Send("28 0000000D 00000002 0801 1209 0808 109502 180A 2005 1A00 29");
  a.Expect("28 0000000F 00000008 0801 120B 0808 109602 180A 2005 5800 1A06 0800 1202BEEF 29");
  a.Expect(
      "28 00000011 ???????? 0801 120D 08818004 109B02 180A 2005 5800 22?? 0A?? 08807D * 0A?? 1002 18F001 20C002 *");
}

TEST(RoomServer, AnswersEveryCommand) {
  const struct {
    const char *command, *body, *reply;
  } kCases[] = {
      {"0015", "", "0000 0000 0000 0000"},
      {"0027", "0102030405060708 01 00000000", "0102030405060708 00000000 00000000 00000000"},
      {"002B", "010203 00000000", "00000000"},
      {"006B", "0001 0002 00000000", "00000000"},
      {"0071", "0102030405060708 01 00000000", "00000000"},
      {"0073", "0006 0000", "00000000 00000000"},
      {"0077", "0002 0002 0004 0000002A 0009 0000", "0001 0002 0008 00000000 00000000"},
      {"0075", "0002 0002 0000 0005 0000", "0000 0002 0002 0004 0000002A 0005 0001 00"},
      {"007B", "00000007 00000000", "00000000"},
      {"007D", "00000007 00000000", "00000000"},
      {"00B9", "0000 00000000", "00000000"},
      {"000D", "0000 00000000", "00000005 00000000 0000004D 0001 000000000000000A 0400 00000009"},
  };
  RoomServer server;
  Member a(server, kA);
  for (const auto& [command, body, reply] : kCases) {
    SCOPED_TRACE(command);
    a.Ask(command, body, reply);
  }

  RawClient stranger(server, kUdp);
  stranger.Send("00000003 00D5" + kB + kRoom + "1234 0000000000001234 00 00000000 0000 00000002 ABCD");
  stranger.Expect("00000003 00D6" + kB + kRoom + "0000 0000000000000000 00 00000000 0000 00000002 ABCD");
  stranger.Send("00000004 00D5 00000004 0000000B" + kRoom + "1234 00001234 00000002 ABCD");
  stranger.Expect("00000004 00D6 00000000 0000000B" + kRoom + "0000 00000000 00000002 ABCD");
}

TEST(RoomServer, TellsMembersWhoComesGoesAndSendsVideo) {
  RoomServer server;
  Member a(server, kA);
  {
    Member b(server, kB);
    a.ExpectPush("0019", "0001 00000002 0001" + kB + "04 00 00000000");
    b.Ask("0025", "03 00000004", "00000002 00000000");
    a.ExpectPush("0019", "0001 00000003 0003" + kB + "01 00 00000000");
    a.ExpectPush("004F", "0001" + kB + "01 00 00000000");
    server.AddMember(5, 0x0C, kVideoOn, 2);
    a.ExpectPush("0019", "0001 00000004 0001" + kC + "01 02 00000000");
    a.ExpectPush("004F", "0002" + kB + "01 00" + kC + "01 02 00000000");
  }
  a.ExpectPush("004F", "0001" + kC + "01 02 00000000");
  a.ExpectPush("0019", "0001 00000005 0002" + kB + "*");

  EXPECT_TRUE(server.Kick(0x0A, 7));
  a.ExpectPush("0062", "00000000 0000 07 00000000");
  EXPECT_THAT(server.Members(5), ElementsAre(0x0C));
}

TEST(RoomServer, RelaysSoundToAllAndVideoToThoseWhoAsked) {
  const test::FrozenClock clock;
  RoomServer server;
  Member a(server, kA);
  Member b(server, kB, kUdp);
  a.ExpectPush("0019", "*");
  const auto expect_relayed = [&](std::initializer_list<const char*> sent, std::initializer_list<const char*> relayed) {
    for (const char* kind : sent) a.SendBlock(kind);
    a.ExpectNothing();
    for (const char* kind : relayed) b.ExpectBlock(kA, kind);
    b.ExpectNothing();
  };

  expect_relayed({"01", "02", "07"}, {"01"});
  b.Ask("0013", "0001" + kA + "0090 00C0 00 00000000 00000003", "00000000");
  expect_relayed({"02", "07"}, {"02", "07"});  // the big stream stands in for the small one
  expect_relayed({"03", "02", "03"}, {"03", "03"});
  b.Ask("0013", "0001" + kA + "00F0 0140 00 00000000 00000003", "00000000");
  expect_relayed({"03", "02"}, {"02"});
  b.Ask("0013", "0000 00000003", "00000000");
  expect_relayed({"02", "07", "01"}, {"01"});
}

TEST(RoomServer, DatagramLayerAcknowledgesKeepsTheSendersOrderAndResends) {
  RoomServer server({.datagram_layer = true});
  Member a(server, kA, kUdp);
  Member b(server, kB, kUdp);
  a.ExpectPush("0019", "*");
  EXPECT_THAT(b.quality_push, testing::HasSubstr("00 12 00 13 01 07 D0 00 C8 07 D0 00 96 00 C8 00 64"));
  b.Send("00010003 001C" + kB + kRoom + "00000001 00000000");
  b.ExpectPush("001B", "*");

  const auto data = [](const char* sequence) {
    return kA + kRoom + "1234 0000000000001234 01" + sequence + "0000 0000000001AAAA";
  };
  a.Send("00000065 01A1" + data("00000002"));
  a.Expect("00000065 01A2" + kA + kRoom + "0000 0000000000000000 00 00000000 0000 0001 0001 00000065");
  a.Send("00000064 01A1" + data("00000001"));
  a.Expect("00000064 01A2 * 0001 0002 00000064 00000065");
  a.Send("00000064 01A1" + data("00000001"));
  a.Expect("00000064 01A2 *");
  b.Expect("00000001 01A4" + data("00000002"));
  b.Expect("00000002 01A4" + data("00000001"));

  b.Send("00000001 01A5" + kB + kRoom + "0000 0000000000000000 00 00000000 0000 0002" + kA + "01 00000009" + kA +
         "01 00000002 00000000");
  b.Expect("00000003 01A8" + data("00000002"));
  b.ExpectNothing();
}

TEST(RoomServer, MemberMovesBetweenServersUnnoticed) {
  RoomServer origin;
  Member a(origin, kA);
  Member b(origin, kB);
  a.ExpectPush("0019", "*");
  {
    RoomServer target({.ip = "127.0.0.2", .share_rooms_with = &origin});
    EXPECT_TRUE(origin.OrderRedirect(0x0B, 3));
    b.ExpectPush("011F", "00000003");
    Member moved(target, kB);
    moved.Ask("0025", "01 00000004", "00000003 00000000");
    moved.ExpectPush("004F", "0000 00000000");

    moved.SendBlock("01");
    a.ExpectBlock(kB, "01");
    b.SendBlock("01");
    b.Ask("0011", "00000000 00000000", "00000000");
    a.SendBlock("01");
    moved.ExpectBlock(kA, "01");
    a.ExpectNothing();
    EXPECT_FALSE(origin.Serves(0x0B));
  }
  a.ExpectPush("0019", "0001 00000003 0002" + kB + "*");
}

TEST(RoomServer, InjectedFaultsShapeRepliesAndPushes) {
  const test::FrozenClock clock;
  RoomServer server;
  Member a(server, kA);
  const Fault kFaults[] = {{.drop = true}, {.copies = 2},     {.truncate = 1}, {.body = Hex("77")},
                           {.refuse = -8}, {.delay = 1000ms}, {.hold = true}};
  for (const Fault& fault : kFaults) {
    server.Inject(0xF3, fault);
    a.Command("00F3", "0102");
  }
  for (const char* body : {"0102", "0102", "01", "77"}) a.ExpectReply(body);
  a.ExpectReply("*", "FFFFFFF8");
  a.ExpectNothing();
  EXPECT_EQ(server.Count(0xF3), std::size(kFaults));
  test::Elapse(1s);
  a.ExpectReply("0102");
  a.ExpectNothing();
  server.Release();
  a.ExpectReply("0102");

  server.Inject(cmd::kMembersPush, {.drop = true});
  server.AddMember(5, 0x0B);
  server.AddMember(5, 0x0C);
  a.ExpectPush("0019", "0001 00000003 *");

  server.Inject(kAnyCommand, {.close = true});
  a.Command("0015", "");
  EXPECT_THAT(a.Receive(), IsEmpty());
  EXPECT_TRUE(test::WaitUntil([&] { return !server.Serves(0x0A); }));
}

TEST(RoomServer, LossFollowsItsSeedAndDelayCountsEachWay) {
  const auto survivors = [](uint32_t seed) {
    RoomServer server({.seed = seed});
    Member a(server, kA, kUdp);
    server.SetLoss(0.2);
    for (uint8_t i = 1; i <= 100; ++i) server.SendRaw(0x0A, CBIBuffer{0x02, 0, 5, i, 0x03});
    server.SetLoss(0);
    server.SendRaw(0x0A, Hex("02 0004 03"));
    CBIBuffer numbers;
    for (CBIBuffer packet; !(packet = a.Receive()).empty();) numbers.push_back(packet.front());
    return numbers;
  };
  const CBIBuffer first = survivors(1);
  EXPECT_NEAR(first.size(), 80, 12);
  EXPECT_EQ(survivors(1), first);
  EXPECT_NE(survivors(2), first);

  RoomServer slow({.delay = 50ms});
  Member a(slow, kA);
  const kl::TimePoint start = kl::Clock::now();
  a.ExpectNothing();
  EXPECT_GE(kl::Clock::now() - start, 100ms);
}

TEST(RoomServer, LosesEachWayItsOwnShare) {
  RoomServer server;
  Member a(server, kA, kUdp);
  server.SetLoss({0, 1});
  a.Command("00F1", "EE");
  ASSERT_TRUE(server.Await(0xF1));  // and its answer is lost
  server.SetLoss({1, 0});
  server.SendRaw(0x0A, Hex("02 0005 07 03"));
  EXPECT_EQ(test::ToHex(a.Receive()), "07");
  a.Command("00F1", "EE");
  EXPECT_FALSE(server.Await(0xF1, 1s));
}

TEST(RoomServer, RepeatsAPushThatTheLinkLostUntilItIsAnswered) {
  const test::FrozenClock clock;
  RoomServer server;
  Member a(server, kA, kUdp);
  server.SetLoss(1);
  server.AddMember(5, 0x0B);
  server.SetLoss(0);
  test::Elapse(600ms);
  a.Expect("00010004 0019" + kA + "00000005 0001 00000002 *");
  a.Send("00010004 001A" + kA + kRoom + "00000001 00000000");
  ASSERT_TRUE(server.Await(0x1A));
  test::Elapse(2s);
  a.ExpectNothing();
}

TEST(RoomServer, DropsTheSilentAndTheUnintelligible) {
  const test::FrozenClock clock;
  RoomServer server({.silence_limit = 10s});
  Member a(server, kA, kUdp);
  Member b(server, kB);
  a.ExpectPush("0019", "*");
  for (const char* junk : {"00", "02 000A 00000001 0009 03", "28 FFFFFFFF 00000001 29", "28 00000001 00000000 FF 29"}) {
    a.SendBytes(Hex(junk));
  }
  test::Elapse(9s);
  b.ExpectNothing();
  test::Elapse(2s);
  EXPECT_THAT(server.Members(5), ElementsAre(0x0B));

  b.ExpectPush("0019", "0001 00000003 0002" + kA + "*");
  b.SendBytes(Hex("07 00 00 00 00 00 00 00 00"));
  EXPECT_THAT(b.Receive(), IsEmpty());
}

}  // namespace
}  // namespace veltro::service
