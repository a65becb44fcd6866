/*
 * Sends and receives media through a processor with its datagram layer on, off, half on or unable
 * to start. The sending half numbers blocks, keeps them and resends what the server has not
 * acknowledged; the receiving half puts blocks in order, asks for gaps and delivers on a thread of
 * its own. Without the layer, media uses plain framing and goes straight to the sink. The tests
 * compare whole packets byte for byte, which works because the clock is frozen and Elapse() moves
 * it in known steps.
 */
#include "keel/thread.h"
#include "tests/support/captured_log.h"
#include "tests/support/refused_threads.h"
#include "tests/zorsdk/transport/processor_fixture.h"

namespace veltro::test {
namespace {

using testing::ContainsRegex;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Optional;

class StreamTest : public ProcessorTest {
 protected:
  // The order matters: a sender asked for while the layer is off is not created, nor made up for
  // later.
  void EnableSender() {
    processor_->EnableUdt(true);
    processor_->EnableUdtSend(true);
  }

  std::string Send(const std::string& data, uint8_t kind = 1) {
    EXPECT_TRUE(processor_->SendStreamData(Hex(data), kind));
    return ServerReceives();
  }

  void ServerAcks(const std::string& body) {
    // The body is the state, the number of entries and the sequence numbers acknowledged.
    ServerSends(BinaryPacket(1, 0x1A2, kSender + "0000 0000000000000000 00 00000000 0000" + body));
    AwaitDelivery();
  }

  // Kind 2 from member 0x500000006, with a two-byte extension; the body is the number.
  void ServerSendsData(uint8_t seq, uint16_t sub_cmd = 0x1A4) {
    // One number serves as packet number and body, and plus 100 as the outer sequence number, so
    // block 5 is reported as "stream 105 [05]". The timestamp is the same for every block, which
    // leaves the order to the packet numbers.
    ServerSends(BinaryPacket(100 + seq, sub_cmd,
                             "0000000500000006" + kRoom + kRoomValue +
                                 kl::Format("1000 0000000000000000 02 %08X 0002 EEEE %02X", seq, seq)));
    AwaitDelivery();
  }

  static std::string Timestamp() { return kl::Format(" %04X ", kl_gettickcount() & 0xFFFF); }
  static std::string Tick() { return kl::Format(" %08X ", kl_gettickcount()); }
  // ToHex writes three characters for each byte, so bytes 7 and 8 are the five characters from 21
  // on.
  static std::string SubCommandOf(const std::string& packet) { return packet.substr(21, 5); }
};

TEST_F(StreamTest, BlocksAreNumberedAcrossTheThreeFramings) {
  Connect();
  // Connect() has already sent one block, and the count goes on from its number.
  uint32_t next = seq_;
  const auto seq = [&next] { return kl::Format(" %08X ", ++next); };
  const auto wide = [&](const std::string& rest) {
    return Bytes("02 002C" + seq() + "01A1" + kSender + Timestamp() + "00000000" + Tick() + rest + " 03");
  };

  EXPECT_EQ(Send("AABB"), Bytes("02 0020" + seq() + "0017" + kSender + Tick() + "AABB 03"));
  EnableSender();
  EXPECT_EQ(Send("AA", 1), wide("01 00000001 0000 AA"));
  // Each kind has its own block numbers, so kind 9 starts at 1 while the outer sequence number
  // simply goes on.
  EXPECT_EQ(Send("BB", 9), wide("09 00000001 0000 BB"));
  // Kind 10 is refused and uses up no number: the next block has the next one in both counts.
  EXPECT_FALSE(processor_->SendStreamData(Hex("AA"), 10));
  EXPECT_EQ(Send("CC", 1), wide("01 00000002 0000 CC"));
  processor_->EnableUDT_V2(false);
  // The older framing has no count for each kind and repeats the outer sequence number instead.
  const std::string last = seq();
  EXPECT_EQ(Send("DD"),
            Bytes("02 0021" + last + "00A1" + last + "11223344" + kRoom + kRoomValue + Timestamp() + Tick() + "DD 03"));

  // Its frame takes 32 bytes, 33 with the one-byte body above, so this packet would have 65536.
  EXPECT_FALSE(processor_->SendStreamData(CBIBuffer(65535 - 31), 1)) << "too long for the length field";
  Elapse(200ms, 50ms);
  EXPECT_EQ(ServerBacklog().size(), 4u) << "only what was sent in datagram framing is resent";
}

TEST_F(StreamTest, SenderExistsOnlyWhenAskedForWhileTheLayerIsOn) {
  Connect();
  processor_->EnableUdtSend(true);
  // The call gives false when it switches the layer on, true when the layer was on already and
  // false when it switches it off.
  EXPECT_FALSE(processor_->EnableUdt(true));
  EXPECT_TRUE(processor_->EnableUdt(true));
  EXPECT_FALSE(processor_->HasUdtSend());
  EXPECT_EQ(SubCommandOf(Send("AA")), "00 17");

  processor_->EnableUdtSend(true);
  EXPECT_EQ(SubCommandOf(Send("AA")), "01 A1");
  // The receiver comes into being with the first block that arrives, not when the layer is
  // switched on.
  ServerSendsData(1);
  EXPECT_TRUE(processor_->HasUdtRecv());

  EXPECT_FALSE(processor_->EnableUdt(false));
  // Switching the layer off removes the receiver but only bypasses the sender, which stays until
  // it is switched off itself.
  EXPECT_FALSE(processor_->HasUdtRecv());
  EXPECT_TRUE(processor_->HasUdtSend());
  EXPECT_EQ(SubCommandOf(Send("AA")), "00 17");
  processor_->EnableUdtSend(false);
  EXPECT_FALSE(processor_->HasUdtSend());
}

TEST_F(StreamTest, WithoutTheLayerMediaGoesStraightToTheSink) {
  Connect();
  Elapse(1s, 1s);
  ServerSends("02 0020 00000007 0018 0000000500000006 0000ABCD 00000000 00000000 AABB 03");
  ServerSends(BinaryPacket(8, 0x18, kMe + "0000ABCE 00000000 00000000 D0"));  // another room's
  // The older datagram framing has a four-byte member number. The number reported is the outer
  // one, 9, not the packet number 1.
  ServerSends("02 0021 00000009 00A8 00000001 FFFFFFFF 0000ABCD 00000000 0000 00000000 CC 03");
  for (const uint16_t ignored : {0xA2, 0xA6, 0xAA, 0x1A6, 0x1AA}) ServerSends(BinaryPacket(1, ignored, kMe + kRoom));
  ServerSendsData(1);
  EXPECT_THAT(Reported(), ElementsAre("stream 7 from 500000006 [AA BB] @ZORSDK", "stream 9 from FFFFFFFF [CC] @ZORSDK",
                                      "stream 101 from 500000006 [01] @ZORSDK"));
  EXPECT_FALSE(processor_->HasUdtRecv());
}

TEST_F(StreamTest, UnacknowledgedBlocksAreResentUnlessTheServerSaysNot) {
  Connect();
  EnableSender();
  processor_->SetUdtParams(tagUdtSendParams{.wQueuePeriod = 1000, .wResendMax = 2000, .wStatPeriod = 1000}, {});
  processor_->UpdateRtt(1000);  // smoothed to 300, which makes the timeout 550
  Send("AA");
  // Acknowledges the first block by its outer sequence number, which Send() left in seq_.
  ServerAcks("0001 0001" + Seq());
  const std::string lost = Send("BB");

  Elapse(500ms, 50ms);
  EXPECT_THAT(ServerBacklog(), IsEmpty());
  Elapse(50ms);
  EXPECT_THAT(ServerBacklog(), ElementsAre(lost));

  Send("CC");
  // State 0 stops resending, where state 1 above allowed it, so the third block stays unsent for
  // 800 ms although its timeout is 550.
  ServerAcks("0000 0000");
  Elapse(800ms, 50ms);
  EXPECT_THAT(ServerBacklog(), IsEmpty());
  // By now 1350 ms have passed, so the first two blocks have outlived the queue period of 1000 and
  // are judged: one of two lost is 5000 in ten-thousandths. The third is only 800 ms old and not
  // counted.
  EXPECT_THAT(processor_->GetUdtSendStat(), Optional(tagUdtSendStat{5000, 2, 1, 100}));
}

TEST_F(StreamTest, ReceiverAsksForGapsAndDeliversInOrderOnItsThread) {
  Connect();
  processor_->EnableUdt(true);
  ServerSendsData(8);
  ServerSendsData(5);
  Elapse(510ms, 10ms);
  std::string request = ServerReceives();
  // The two entries are blocks 6 and 7, each given by its member, kind and number in 13 bytes.
  EXPECT_EQ(request, Bytes("02 004B" + Seq() + "01A5" + kSender + Timestamp() + "00000000" + Tick() +
                           "00 00000000 0000  0002 0000000500000006 02 00000006 0000000500000006 02 00000007"
                           "00000000 03"));

  // A block that arrives as the answer to a request has a sub-command of its own and fills the gap
  // like any other.
  ServerSendsData(7, 0x1A8);
  processor_->EnableUDT_V2(false);
  Elapse(500ms, 500ms);
  request = ServerReceives();
  // Only block 6 is still wanted. The older framing leaves out the kind and keeps the low 32 bits
  // of the member, 00000006.
  EXPECT_EQ(request, Bytes("02 002E" + Seq() + "00A5" + Seq() + "11223344" + kRoom + kRoomValue + Timestamp() + Tick() +
                           "0001 00000006 00000006 00000000 03"));

  // This makes 1990 ms since the first arrival, ten short of the delay of 2000 after which blocks
  // are played even though 6 never came.
  Elapse(980ms, 490ms);
  EXPECT_THAT(Reported(), IsEmpty());
  Elapse(10ms);
  EXPECT_THAT(Reported(),
              ElementsAre("stream 105 from 500000006 [05] @ZorUdtRecv", "stream 107 from 500000006 [07] @ZorUdtRecv",
                          "stream 108 from 500000006 [08] @ZorUdtRecv"));
}

// Without the datagram layer's threads media still passes both ways, plainly, and the log says why, once for each half.
TEST_F(StreamTest, WithoutItsThreadsTheLayerLetsMediaPassPlainlyAndSaysWhy) {
  const CapturedLog log;
  Connect();
  processor_->EnableUdt(true);
  {
    // Threads are refused only in this scope, where the sender and, with the first block, the
    // receiver try to start theirs.
    const test::RefusedThreads refused(0);
    processor_->EnableUdtSend(true);
    ServerSendsData(6);
    ServerSendsData(5);
  }
  EXPECT_FALSE(processor_->HasUdtSend());
  EXPECT_FALSE(processor_->HasUdtRecv());
  EXPECT_EQ(SubCommandOf(Send("AA")), "00 17");
  // The blocks keep the order of arrival, 6 before 5, and come on the processor's thread.
  EXPECT_THAT(Reported(),
              ElementsAre("stream 106 from 500000006 [06] @ZORSDK", "stream 105 from 500000006 [05] @ZORSDK"));

  const std::string text = log.Read();
  EXPECT_THAT(text, ContainsRegex("\\| F \\|[^\n]*Stream packets are delivered unordered: the ZorUdtRecv task could "
                                  "not start its thread: Resource temporarily unavailable\\."));
  EXPECT_THAT(text, ContainsRegex("\\| F \\|[^\n]*Stream packets are sent without the datagram sender: the KLTimer "
                                  "task could not start its thread: Resource temporarily unavailable\\."));
  // Two blocks arrived, but the receiver's failure is logged once, so with the sender's there are
  // two causes.
  size_t causes = 0;
  for (size_t at = text.find("could not start its thread"); at != std::string::npos;
       at = text.find("could not start its thread", at + 1)) {
    ++causes;
  }
  EXPECT_EQ(causes, 2u);
}

// The same steps that lead to a resend and a request over UDP: an unacknowledged block and a gap
// between 5 and 8.
TEST_F(StreamTest, OverTcpNothingIsResentOrAskedFor) {
  Connect(kTcp);
  EnableSender();
  Send("AA");
  ServerAcks("0001 0000");
  ServerSendsData(5);
  ServerSendsData(8);
  Elapse(2s, 50ms);
  EXPECT_EQ(Reported().size(), 2u);
  EXPECT_THAT(server_->Receive(0ms), IsEmpty());
}

}  // namespace
}  // namespace veltro::test
