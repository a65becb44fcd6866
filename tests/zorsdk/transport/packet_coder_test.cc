/*
 * Checks packet bytes in both directions: how long a packet claims to be, what the two framings
 * look like when built, and how much is kept of frames that are damaged or meant for somebody
 * else. Most tests call the coder directly. It shares room_ with the fixture, so a test changes
 * the key or the last receive time there and the coder works with it. The last test feeds damaged
 * packets through a whole processor and then checks that it still reports a good one.
 */
#include "zorsdk/transport/packet_coder.h"

#include <random>

#include "tests/zorsdk/transport/processor_fixture.h"
#include "zorsdk/transport/framing.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;

class PacketCoderTest : public ProcessorTest {
 protected:
  const CScopePtr<CPacketCoder> coder_ = MakeRef<CPacketCoder>(room_);
  const RawCommandCodec codec_;
};

// In binary framing the length is the two bytes after 02, so 012C gives 300. In protobuf framing
// it is the sum of two four-byte lengths and ten bytes of frame: 0x14 + 0x64 + 10 = 130. Two
// lengths of FFFFFFFF give 0x200000008, which a 32-bit sum would have wrapped to 8. Eight bytes
// are too few to tell, and an unknown first byte gives no length.
TEST(FramingTest, LengthIsReadFromTheFirstNineBytes) {
  const struct {
    const char* header;
    std::optional<uint64_t> length;
  } kCases[] = {
      {"02 012C 00000001 00", std::nullopt},   {"02 012C 00000001 0011", 300},          {"28 00000014 00000064", 130},
      {"28 FFFFFFFF FFFFFFFF", 0x2'0000'0008}, {"03 012C 00000001 0011", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(CheckPacketLength(Hex(c.header)), c.length) << c.header;
}

TEST_F(PacketCoderTest, ProtobufHeadCarriesTheExtensionAndAnEmptyKey) {
  // An empty key must still be written, as 32 00, and so must the zero in value3, as 18 00. The
  // head length 0x23 is the 31 bytes of the access head and the four bytes in front of it.
  room_->bufKey.Set({});
  CBIPack out;
  ASSERT_TRUE(
      coder_->EncodePBCsCmd(300, {.wSubCmdSend = 0x115, .pBodyExt = {{.value1 = 7, .value3 = 0}}}, codec_, out));
  EXPECT_EQ(ToHex(out.bytes()), Bytes("28 00000023 00000000  0801 121F  08 AC02  10 9502  18 C4E6888901  20 CDD702"
                                      "28 77  32 00  38 05  40 09  FA01 04 0807 1800  29"));
}

// A server drops a longer packet of either framing and closes the connection, so none is built.
TEST_F(PacketCoderTest, BothFramingsBuildCommandsOfUpTo65535Bytes) {
  using Encode = bool (CPacketCoder::*)(uint32_t, const tagCsCmdDataSend&, const CBICmdCodec&, CBIPack&) const;
  // The sequence number FFFFFFFF takes the most bytes a 32-bit varint can, five, in the protobuf
  // head.
  for (const Encode encode : {&CPacketCoder::EncodeCsCmd, &CPacketCoder::EncodePBCsCmd}) {
    const auto packet_of = [&](size_t body_size) {
      CBIPack out;
      const bool built =
          (*coder_.*encode)(0xFFFFFFFF, {.wSubCmdSend = 0x109, .bufBody = CBIBuffer(body_size)}, codec_, out);
      return built ? std::optional(out.GetBufferOutLen()) : std::nullopt;
    };
    // The size with an empty body is the cost of the frame. It does not grow with the body, so a
    // body of 65535 less that cost fills the packet to the last byte allowed, and one byte more is
    // refused.
    const size_t frame = packet_of(0).value();
    EXPECT_EQ(packet_of(65535 - frame), 65535u);
    EXPECT_EQ(packet_of(65536 - frame), std::nullopt);
  }
}

TEST_F(PacketCoderTest, ProtobufFrameKeepsWhatCouldBeRead) {
  const struct {
    const char* what;
    const char* frame;
    // What the packet should hold after decoding; fields that could not be read keep their
    // defaults. A head that runs past the frame loses everything, while a body that does so loses
    // only itself. A body length of 80000000 takes all the bytes that are left and needs no
    // closing 29.
    tagPBCmdPacket packet;
  } kCases[] = {
      {"every field",
       "28 00000016 00000001  0801 1212 0807 1009 1801 2002 2803 32016B 5800 620141  AA 29",
       {7, 9, 1, 2, 3, Hex("6B"), 0, "A", Hex("AA")}},
      {"no head", "28 00000000 00000002  AABB 29", {.bufBody = Hex("AABB")}},
      {"head version 2", "28 00000008 00000000  0802 1204 0807 1009  29", {}},
      {"no access head", "28 00000002 00000000  0801  29", {}},
      {"no command", "28 00000008 00000000  0801 1204 0807 5800  29", {.dwSeq = 7}},
      {"head beyond the frame", "28 FFFFFFFF 00000002  0801 1204 0807 1009  29", {}},
      {"body beyond the frame", "28 00000008 7FFFFFFF  0801 1204 0807 1009  AA 29", {.dwSeq = 7, .dwSubCmd = 9}},
      {"body is the rest",
       "28 00000008 80000000  0801 1204 0807 1009  AABB",
       {.dwSeq = 7, .dwSubCmd = 9, .bufBody = Hex("AABB")}},
  };
  for (const auto& c : kCases) EXPECT_EQ(coder_->DecodePBPacket(kRecvFromChannel, Hex(c.frame)), c.packet) << c.what;
  // Eleven bytes are refused outright, while the shortest frames in the table have twelve and are
  // accepted.
  EXPECT_FALSE(coder_->DecodePBPacket(kRecvFromChannel, Hex("28 00000000 00000001 AA 29")));
}

// Only a packet for this member and room is a sign of life, whether or not its body can be read. Media is another
// member's by its nature, and protobuf heads are not looked at.
TEST_F(PacketCoderTest, OnlyAPacketForThisMemberAndRoomNotesTheTime) {
  using Decoder = std::function<bool(ByteSpan, bool*)>;
  const Decoder reply = [&](ByteSpan bytes, bool* foreign) {
    return coder_->DecodeCsCmdReply(kRecvFromChannel, bytes, codec_, {}, foreign) != nullptr;
  };
  const Decoder stream = [&](ByteSpan bytes, bool* foreign) {
    return coder_->DecodeStream(bytes, foreign).has_value();
  };
  const Decoder push = [&](ByteSpan bytes, bool* foreign) {
    return coder_->DecodeScPush(kRecvFromChannel, bytes, foreign).has_value();
  };
  const Decoder datagram_reply = [&](ByteSpan bytes, bool* foreign) {
    return coder_->DecodeUdtCsCmdReply(UdtWidth::k64, bytes, codec_, {}, foreign) != nullptr;
  };
  const std::string other = " 0000000011223399 ";
  const std::string elsewhere = " 0000ABCE ";
  // Timestamp, eight bytes, kind, packet number and the length of an extension that is not there.
  const std::string datagram_fields = " 0001 0000000000000002 01 00000003 0000 ";
  // Unreadable and foreign both fail to decode, but only foreign sets the flag and leaves the time
  // alone.
  enum Verdict { kAccepted, kUnreadable, kForeign };
  const struct {
    const char* what;
    const Decoder& decode;
    std::string packet;
    Verdict verdict;
  } kCases[] = {
      {"reply", reply, BinaryPacket(1, 0x16, kMe + "00000000 0000 AA"), kAccepted},
      {"reply with a body that cannot be read", reply, BinaryPacket(1, 0x16, kMe + "00000000 0000 BAD0"), kUnreadable},
      {"reply to another member", reply, BinaryPacket(1, 0x16, other + "00000000 0000 AA"), kForeign},
      {"media of another member", stream, BinaryPacket(1, 0x18, other + kRoom + kRoomValue + "00000000 AA"), kAccepted},
      {"media of another room", stream, BinaryPacket(1, 0x18, kMe + elsewhere + kRoomValue + "00000000 AA"), kForeign},
      {"push", push, BinaryPacket(1, 0x4F, kMe + kRoom + "AA"), kAccepted},
      {"push for another member", push, BinaryPacket(1, 0x4F, other + kRoom + "AA"), kForeign},
      {"push for another room", push, BinaryPacket(1, 0x4F, kMe + elsewhere + "AA"), kForeign},
      {"datagram reply", datagram_reply, BinaryPacket(1, 0x1A4, kSender + datagram_fields + "AA"), kAccepted},
      {"datagram reply to another member", datagram_reply,
       BinaryPacket(1, 0x1A4, other + kRoom + kRoomValue + datagram_fields + "AA"), kForeign},
  };
  for (const auto& c : kCases) {
    // The clock is frozen, so one tick back is enough to tell a time that was noted from one that
    // was not.
    const uint32_t before = kl_gettickcount() - 1;
    room_->dwLastRecvTime = before;
    // Starts as the opposite of what is expected, so the decoder has to write the flag in either
    // case.
    bool foreign = c.verdict != kForeign;
    EXPECT_EQ(c.decode(Hex(c.packet), &foreign), c.verdict == kAccepted) << c.what;
    EXPECT_EQ(foreign, c.verdict == kForeign) << c.what;
    EXPECT_EQ(room_->dwLastRecvTime, c.verdict == kForeign ? before : kl_gettickcount()) << c.what;
  }

  room_->dwLastRecvTime = kl_gettickcount() - 1;
  // The head names neither member nor room, and the time is noted all the same.
  ASSERT_TRUE(coder_->DecodePBPacket(kRecvFromChannel, Hex(PBPacket("08 01  10 9B02  58 00", "AABB"))));
  EXPECT_EQ(room_->dwLastRecvTime, kl_gettickcount());
}

// The count claims 65535 entries, but only two whole ones follow; the two bytes left over are
// dropped.
TEST(UdtPacketTest, AcknowledgementKeepsOnlyWholeEntries) {
  const tagUdtAck ack = DecodeUdtAck(Hex("0002 FFFF 00000005 00000006 0000"));
  EXPECT_EQ(ack.wState, 2);
  EXPECT_THAT(ack.sequences, ElementsAre(5, 6));
}

// The sanitizers are the judges of most of this.
TEST_F(PacketCoderTest, ProcessorSurvivesDamagedPackets) {
  // The datagram layer is on in both directions, so the damage also reaches the acknowledgements,
  // requests and the receive queue.
  Connect();
  processor_->EnableUdt(true);
  processor_->EnableUdtSend(true);
  const std::string wide = kSender + "0001 0000000000000002 01 00000003 0002 EEEE";
  const std::string kSeeds[] = {
      BinaryPacket(1, 0x4F, kMe + kRoom + "AABB"),
      BinaryPacket(1, 0x18, kSender + "00000000 AABB"),
      BinaryPacket(1, 0x1A2, wide + "0001 0002 00000001 00000002"),
      BinaryPacket(1, 0x1A4, wide + "AABB"),
      BinaryPacket(1, 0xA4, "00000003 00000006" + kRoom + kRoomValue + "0001 00000002 AABB"),
      PBPacket("08 01  10 9B02  32 02 6B31  58 00  62 02 D6D0", "AABB"),
  };
  // A fixed seed makes a failure repeat on the next run.
  std::mt19937 random(1);
  for (const std::string& seed : kSeeds) {
    for (int i = 0; i < 500; ++i) {
      CBIBuffer packet = Hex(seed);
      // Up to three bytes change, about half of them to FF, which pushes lengths and counts to
      // their extremes.
      for (int damage = 0; damage < 3; ++damage) packet[random() % packet.size()] = random() % 2 ? 0xFF : random();
      // Odd rounds keep the whole packet; even rounds cut it at a random place, possibly to
      // nothing.
      const size_t length = i % 2 ? packet.size() : random() % packet.size();
      processor_->RecvEmbeddedData(ToBuffer(ByteSpan(packet).first(length)));
    }
    // Gives the timers a chance to work on whatever the damaged packets left behind.
    Elapse(1500ms, 500ms);
  }
  EXPECT_TRUE(processor_->RecvEmbeddedData(Hex(BinaryPacket(1, 0x1234, kMe + kRoom))));
  // Damaged packets may have been reported as well, so the list is only searched for this one.
  EXPECT_THAT(Reported(), testing::Contains("push 1234 [] path 1 @main"));
}

}  // namespace
}  // namespace veltro::test
