/*
 * Drives a command processor against a test server and compares both the bytes the server gets and
 * the events the sink reports. A test connects, sends a command described by its CommandTraits,
 * lets the server answer with packets written in hex, and takes the results off the event queue.
 * An event's text ends with the thread it came on, so the threading is checked along with the
 * content. Time passes through Elapse, which makes resends and timeouts exact. The later tests
 * turn the direction round: pushes from the server, and the replies to them.
 */
#include <algorithm>

#include "tests/support/captured_log.h"
#include "tests/zorsdk/transport/processor_fixture.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/transport/sc_push_handler.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Unanswered, it is sent at 0, 1 and 2 seconds and given up at 3. Its result arrives on the main
// thread, while kDirect's arrives on the one named ZORSDK.
constexpr CommandTraits kBinary{.request = 0x25, .reply = 0x26, .tries = 3};
constexpr CommandTraits kDirect{.request = 0x15, .reply = 0x16, .tries = 1, .delivery = CsDelivery::kDirect};
constexpr CommandTraits kProtobuf{.request = 0x109, .reply = 0x10A, .framing = CsFraming::kProtobuf};
constexpr CommandTraits kDatagram{.request = 0xD5, .reply = 0xD6, .framing = CsFraming::kDatagram};

// Fields 3 to 8 of an access head: member, room, room value, key, type and version.
const std::string kPBSender = " 18 C4E6888901  20 CDD702  28 77  32 02 6B31  38 05  40 09 ";

using CommandTest = ProcessorTest;

TEST_F(CommandTest, BinaryCommandCompletesOnceOverBothTransports) {
  for (const Transport transport : {kUdp, kTcp}) {
    Connect(transport);
    ASSERT_TRUE(SendCommand(kBinary, "AABB"));
    const std::string request = ServerReceives();
    // 31 bytes (001F): marker, length, sequence and command take 9, member, room and room value
    // 16, the key with its length byte 3, the body 2 and the end marker 1.
    EXPECT_EQ(request, Bytes("02 001F" + Seq() + "0025 0000000011223344 0000ABCD 00000077 02 6B31 AABB 03"));

    // Only 16 bits of the sequence count.
    seq_ += 0x50000;
    const std::string reply = "02 001C" + Seq() + "0026 0000000011223344 00000005 0002 C3A9 CCDD 03";
    ServerSends(reply);
    ServerSends(reply);
    EXPECT_THAT(Reported(), ElementsAre("result 25: 0 code 5 'é' [CC DD] @main"));

    Elapse(5s, 1s);
    EXPECT_THAT(server_->Receive(0ms), IsEmpty()) << "resent after its reply";
    EXPECT_THAT(Reported(), IsEmpty());
  }
}

TEST_F(CommandTest, ProtobufCommandIsMatchedByItsHead) {
  Connect(kTcp);
  const auto exchange = [this](const std::string& reply_fields) {
    SendCommand(kProtobuf, "AABB");
    const CBIBuffer request = server_->Receive();
    // Byte 14 is where the sequence starts: before it stand the marker (1), two lengths (8), 08 01
    // (2), 12 with the head's length (2) and the tag 08 (1).
    const auto varint = request.begin() + 14;
    const std::string seq =
        " 08" + ToHex({varint, std::find_if(varint, request.end(), [](int b) { return b < 128; }) + 1});
    EXPECT_EQ(ToHex(request), Bytes(PBPacket(seq + " 10 8902" + kPBSender, "AABB")));
    ServerSends(PBPacket(seq + " 10 8A02" + reply_fields, "CC"));
    return Reported();
  };
  EXPECT_THAT(exchange("18 01  20 01  58 07  62 04 D6D0CEC4"), ElementsAre("result 109: 0 code 7 '中文' [CC] @main"))
      << "the ids are not compared, and the text is GBK";
  EXPECT_THAT(exchange(""), ElementsAre("result 109: -1 @main")) << "a reply without a result";
}

TEST_F(CommandTest, DatagramCommandFollowsTheWidth) {
  Connect();
  // The test's clock stands still between Elapse calls, so this tick is the one the request will
  // carry.
  const uint32_t now = kl_gettickcount();
  const std::string wide = kSender + kl::Format("%04X 00000000%08X 00 00000000 0000 ", now & 0xFFFF, now);
  SendCommand(kDatagram, "AA");
  std::string request = ServerReceives();
  EXPECT_EQ(request, Bytes("02 002C" + Seq() + "00D5" + wide + "AA 03"));
  ServerSends(BinaryPacket(seq_, 0xD6, wide + "BB"));
  EXPECT_THAT(Reported(), ElementsAre("result D5: 0 code 1 '' [BB] @main"));

  processor_->EnableUDT_V2(false);
  const std::string narrow = "11223344" + kRoom + kRoomValue + kl::Format("%04X %08X ", now & 0xFFFF, now);
  // Both ids end in 11223344, which is what the narrow head has room for. The requests therefore
  // look alike, but a reply in this form can't be matched to the id above 32 bits and ends its
  // command with -1.
  for (const uint64_t uin : {0x11223344ull, 0x111223344ull}) {
    ZORAPI_SetSDKEnv(uin, 5, 9, u"");
    SendCommand(kDatagram, "AA");
    request = ServerReceives();
    EXPECT_EQ(request, Bytes("02 0021" + Seq() + "00D5" + Seq() + narrow + "AA 03"));
    ServerSends(BinaryPacket(seq_, 0xD6, Seq() + narrow + "BB"));
    EXPECT_THAT(events_.Take(1), ElementsAre(uin >> 32 ? "result D5: -1 @main" : "result D5: 0 code 1 '' [BB] @main"));
  }
}

// The replies carry the right number and command, so what follows decides. The member id must
// match on 64 bits, though 111223344 shares its low half with ours. A text length past the
// packet's end gives an empty text and body, not a failure.
TEST_F(CommandTest, RepliesAreJudgedByTheirEnvelope) {
  const struct {
    const char* what;
    std::string reply;
    const char* result;
  } kCases[] = {
      {"no body", kMe + "00000000 0000", "result 15: 0 code 0 '' [] @ZORSDK"},
      {"another member's", "0000000111223344 00000000 0000 AA", "result 15: -1 @ZORSDK"},
      {"refused by the codec", kMe + "00000000 0000 BAD0", "result 15: -1 @ZORSDK"},
      {"text longer than the packet", kMe + "00000009 FFFF 4142", "result 15: 0 code 9 '' [] @ZORSDK"},
  };
  Connect();
  for (const auto& c : kCases) {
    SendCommand(kDirect, "");
    ServerReceives();
    ServerSends(BinaryPacket(seq_, 0x16, c.reply));
    EXPECT_THAT(Reported(), ElementsAre(c.result)) << c.what;
  }
}

TEST_F(CommandTest, GivesUpOneIntervalAfterTheLastSendAndDropsTheLateReply) {
  Connect();
  SendCommand(kBinary, "AA");
  const std::string request = ServerReceives();
  // Right command with the wrong number, then the right number with the wrong command; neither may
  // end the request.
  ServerSends(BinaryPacket(seq_ + 1, 0x26, kMe + "00000000 0000"));
  ServerSends(BinaryPacket(seq_, 0x28, kMe + "00000000 0000"));
  // Stops 1 ms short of the third second. The resends at 1 s and 2 s are out by then, with the
  // same bytes and number.
  Elapse(2999ms, 500ms);
  EXPECT_THAT(Reported(), IsEmpty()) << "completed by a reply to something else";
  EXPECT_THAT(ServerBacklog(), ElementsAre(request, request));

  Elapse(1ms);
  // With the room's id as its code, this would pass for a push.
  ServerReplies(0x26, 0xABCD);
  EXPECT_THAT(Reported(), ElementsAre("result 25: -2 @main"));
}

TEST_F(CommandTest, WhatCannotBeFramedEndsWithTimeout) {
  Connect(kTcp);
  SendCommand(kDirect, "BAD0");
  SendCommand(kDirect, "BAD1");
  // With the two-byte key a request has 29 bytes besides its body, so 65507 more make 65536, one
  // past what the 16-bit length can state. Two hex digits stand for a byte.
  SendCommand(kDirect, std::string(2 * (65535 - 29 + 1), 'A'));
  // Lets the posted commands be encoded before their key is replaced.
  Settle();
  room_->bufKey.Set(CBIBuffer(256));
  SendCommand(kBinary, "");
  EXPECT_THAT(Reported(), ElementsAre("result 15: -2 @ZORSDK", "result 15: -2 @ZORSDK", "result 15: -2 @ZORSDK",
                                      "result 25: -2 @main"));

  // 255 is the most that the key's length byte can state; 27 + 255 + 65253 comes to exactly 65535.
  room_->bufKey.Set(CBIBuffer(255));
  SendCommand(kBinary, std::string(2 * (65535 - 27 - 255), 'A'));
  EXPECT_THAT(ServerReceives(), testing::StartsWith("02 FF FF")) << "the largest there is, and nothing before it";
}

// A reply that comes after all is no fault of the server's.
TEST_F(CommandTest, CancelCoversSentAndPostedCommands) {
  const CapturedLog log;
  Connect();
  SendCommand(kBinary, "AA");
  ServerReceives();

  CKLEvent cancelled;
  // Holds the work thread, so the second command is still queued when the cancel comes; the first
  // has already gone out.
  work_task_->PushTask([&] { cancelled.Wait(); });
  SendCommand(kBinary, "BB");
  EXPECT_FALSE(processor_->CancelCsCmd(nullptr));
  EXPECT_TRUE(processor_->CancelCsCmd(results_.get()));
  cancelled.Post();

  ServerReplies(0x26, 0);
  Elapse(5s, 1s);
  EXPECT_THAT(ServerBacklog(), IsEmpty());
  EXPECT_THAT(Reported(), IsEmpty());
  EXPECT_THAT(log.Read(), Not(HasSubstr("The room server")));
}

TEST_F(CommandTest, PendingCommandsEndOnlyWhenAsked) {
  Connect(kTcp);
  SendCommand(kBinary, "");
  ServerReceives();
  server_->Hangup();
  EXPECT_THAT(events_.Take(1), ElementsAre("state 2>0 @ZORSDK"));
  EXPECT_FALSE(SendCommand(kBinary, ""));
  // The hangup alone left the command pending. The second call finds nothing more to end, so one
  // result is reported.
  processor_->FailPendingCommands();
  processor_->FailPendingCommands();
  Elapse(5s, 1s);
  EXPECT_THAT(events_.Take(), ElementsAre("result 25: -2 @main"));

  Connect();
  SendCommand(kBinary, "");
  // Unlike FailPendingCommands, this drops the pending command without a result.
  processor_->Destroy();
  Elapse(5s, 1s);
  EXPECT_THAT(events_.Take(), IsEmpty());
}

TEST_F(CommandTest, ReusedNumberEndsTheOlderCommand) {
  Connect();
  SendCommand(kDirect, "");
  ServerReceives();

  // Commands that cannot be encoded use up the other 65535 numbers without touching the socket.
  const auto filler =
      std::make_shared<tagCsCmdDataSend>(tagCsCmdDataSend{.wSubCmdReply = 0x16, .bufBody = Hex("BAD0")});
  const auto codec = std::make_shared<RawCommandCodec>();
  // One command before and 65535 here make 65536, so the next send gets the first one's number on
  // 16 bits. The clock doesn't move meanwhile, so the first is still pending.
  work_task_->PushTaskAndWait([&] {
    for (int i = 0; i < 0xFFFF; ++i) processor_->SendCsCmd({filler, codec});
  });
  EXPECT_THAT(Reported(), IsEmpty());

  SendCommand({.request = 0x99, .reply = 0x16}, "");
  ServerReplies(0x16, 0);
  EXPECT_THAT(Reported(), ElementsAre("result 15: -2 @ZORSDK", "result 99: 0 code 0 '' [] @main"));
}

TEST_F(CommandTest, PushesReachTheSinkOnceAndOnlyWhenOurs) {
  Connect();
  ServerSends("02 0018 00000001 004F 0000000011223344 0000ABCD AABB 03");
  ServerSends(BinaryPacket(0x10001, 0x4F, kMe + kRoom + "D0"));           // the same on 16 bits
  ServerSends(BinaryPacket(2, 0x4F, "0000000011223345" + kRoom + "D1"));  // another member's
  ServerSends(BinaryPacket(3, 0x4F, kMe + "0000ABCE D2"));                // another room's
  // The packets for others used the numbers 2 and 3 but weren't remembered, so these two aren't
  // taken for duplicates.
  ServerSends(BinaryPacket(2, 0x4F, kMe + kRoom + "D4"));                 // ours, of the same numbers
  ServerSends(BinaryPacket(3, 0x4F, kMe + kRoom + "D5"));
  ServerSends("02 0015 00000004 004F" + kMe + kRoom);         // one byte short
  ServerSends("03 0016 00000005 004F" + kMe + kRoom + "03");  // no known marker
  ServerSends("02 FFFF 00000006 00A3" + kMe + kRoom + "77");  // length and tail are not looked at
  // Number 1 has been used by a binary push, yet this one passes, as it is of another kind. Its
  // repeat is dropped, although the body differs.
  ServerSends(PBPacket("08 01  10 9B02", "CC"));
  ServerSends(PBPacket("08 01  10 9B02", "D3"));
  EXPECT_THAT(Reported(), ElementsAre("push 4F [AA BB] path 0 @ZORSDK", "push 4F [D4] path 0 @ZORSDK",
                                      "push 4F [D5] path 0 @ZORSDK", "push A3 [] path 0 @ZORSDK",
                                      "pb push 11B [CC] path 0 @ZORSDK"));

  EXPECT_TRUE(processor_->RecvEmbeddedData(Hex(BinaryPacket(7, 0x19, kMe + kRoom + "EE"))));
  EXPECT_TRUE(processor_->RecvEmbeddedData(Hex(PBPacket("08 02  10 8006", ""))));
  EXPECT_FALSE(processor_->RecvEmbeddedData({}));
  EXPECT_THAT(Reported(), ElementsAre("push 19 [EE] path 1 @main", "pb push 300 [] path 1 @main"));
}

TEST_F(CommandTest, PushHandlerAnswersOnceInThePushsFraming) {
  struct Push : tagScPushDataRecv {
    CBIBuffer bufBody;
  };
  const CZorScPushHandlerT<RawCodec<tagScPushDataReply, Push>> handler(0x50, proxy_);
  // The return value says whether to send the answer. The embedded push is thus handled, and
  // OnRecv returns true, but nothing goes out for it.
  const auto echo = [](const Push& push, tagScPushDataReply& answer) {
    answer.bufBody = push.bufBody;
    return push.cRecvPath == kRecvFromChannel;
  };
  Connect();
  EXPECT_TRUE(handler.OnRecv(tagScPushPacketRecv{.dwSeq = 0x12345678, .bufBody = Hex("AA")}, echo));
  EXPECT_TRUE(handler.OnRecv(tagPBCmdPacket{.dwSeq = 7, .bufBody = Hex("2200")}, echo));
  EXPECT_TRUE(handler.OnRecv(tagScPushPacketRecv{.cRecvPath = kRecvEmbedded}, echo));
  EXPECT_FALSE(handler.OnRecv(tagScPushPacketRecv{.bufBody = Hex("BAD0")}, echo));
  EXPECT_TRUE(processor_->SendScPushReply({.dwSeq = 8}, {.wSubCmdReply = 0x80, .bufBody = Hex("BB")}, nullptr));
  Elapse(5s, 1s);
  EXPECT_THAT(ServerBacklog(),
              ElementsAre(Bytes("02 001F 12345678 0050" + kSender + "00000001 AA 03"),
                          Bytes("28 0000001E 00000002  0801 121A  08 07  10 50" + kPBSender + "58 01  2200 29"),
                          Bytes("02 001F 00000008 0080" + kSender + "00000001 BB 03")));
}

}  // namespace
}  // namespace veltro::test
