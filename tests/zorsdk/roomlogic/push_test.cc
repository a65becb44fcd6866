// What each push raises and how it is answered.
#include "tests/zorsdk/roomlogic/room_fixture.h"
#include "zorsdk/roomlogic/push_merger.h"

namespace veltro::test {
namespace {

struct PushCase {
  const char* name;
  uint16_t push;
  const char* body;
  const char* event;   // null for none
  const char* answer;  // its body; null for none
  uint16_t answer_command = push + 1;
};

constexpr char kWord[] = "00 00 00 00";

constexpr PushCase kPushCases[] = {
    {"quality", 0x1B, "0001 000F 0001 15 00000009", "quality flags 800", kWord},
    {"quality, the last word is no item", 0x1B, "0002 000F 0001 15 0002 0000", "quality flags 800", kWord},
    {"quality shorter than a word", 0x1B, "0000", "quality flags 0", kWord},
    {"network", 0x2D, "0002 0000000000000008 0001 00000002 0000000000000009 0003 00000004 00000000", "net 8:1:2 9:3:4",
     kWord},
    {"network, cut in an entry", 0x2D, "0002 0000000000000008 0001 00000002 0000000000000009 00", "net 8:1:2", kWord},
    {"network of nobody", 0x2D, "0000 00000000", nullptr, kWord},
    {"video", 0x4F, "0002 0000000000000009 01 00 0000000000000008 11 02 00000000", "video 9,8", kWord},
    {"video, a count beyond the body", 0x4F, "FFFF 0000000000000009 01 00 00000000", "video 9", kWord},
    {"video of nobody", 0x4F, "0000", "video none", kWord},
    {"kick", 0x62, "00000001 0002 03 00000004", "kick 3", kWord},
    {"kick, cut before its code", 0x62, "00000001 05", "kick 0", kWord},
    {"embedded", 0x64, "0001 0001 AA 0000", nullptr, kWord},
    {"microphone data", 0x79, "0001 0004 0001 07", nullptr, "", 0x80},
    {"redirect", 0x11F, "0000002A", "redirect order 42", nullptr},
    {"unknown", 0x51, "01 02", "other 51 path 0: 01 02", nullptr},
    {"protobuf quality", 0x11B, "22 04 0A00 1200", "quality audio video", "22 00"},
    {"protobuf quality, audio alone", 0x11B, "22 02 0A00", "quality audio", "22 00"},
    {"protobuf quality, a network part without settings", 0x11B, "22 04 0A00 1A00", nullptr, nullptr},
    {"protobuf quality without its part", 0x11B, "4A 00", nullptr, nullptr},
    {"protobuf quality that does not parse", 0x11B, "22 7F 00", nullptr, nullptr},
    {"privilege", 0x300, "4A 04 0801 1005", "privilege 1:5", "4A 00"},
    {"privilege without a value", 0x300, "4A 02 0801", nullptr, nullptr},
    {"part", 0x23, "00000063 0002 0002 0001 AA", nullptr, "00 00 00 63 00 02 00 00 00 00"},
    {"part of another count", 0x23, "00000063 0003 0001 0001 AA", nullptr, "00 00 00 63 00 01 00 00 00 00"},
    {"part that lacks bytes", 0x23, "00000064 0001 0001 FFFF AA", nullptr, nullptr},
};

class PushTest : public RoomTest {
 protected:
  // A whole packet, as the server would have sent it had it fitted.
  CBIBuffer Packet(uint16_t push, ByteSpan body) {
    CBIPack packet;
    packet.Adduint8(0x02);
    packet.Adduint16(static_cast<uint16_t>(22 + body.size()));
    packet.Adduint32(++sequence_);
    packet.Adduint16(push);
    packet.Adduint64(kSelf);
    packet.Adduint32(kRoom);
    packet.AddBuf(body);
    packet.Adduint8(0x03);
    return packet.GetBufferOut();
  }

  static CBIBuffer Part(uint32_t whole, uint16_t count, uint16_t index, ByteSpan bytes) {
    CBIPack part;
    part.Adduint32(whole);
    part.Adduint16(count);
    part.Adduint16(index);
    part.AddBufLenWord(bytes);
    return part.GetBufferOut();
  }

  void PushHalf(uint32_t whole, uint16_t index, ByteSpan packet) {
    server_.Push(kSelf, 0x23, Part(whole, 2, index, index == 1 ? packet.first(10) : packet.subspan(10)));
    RoundTrip();
  }

  uint32_t sequence_ = 0x15000;
};

TEST_F(PushTest, EveryPushHasItsEventAndItsAnswer) {
  Enter();
  for (const PushCase& c : kPushCases) {
    SCOPED_TRACE(c.name);
    const size_t answers = server_.Count(c.answer_command);
    ASSERT_TRUE(server_.Push(kSelf, c.push, Hex(c.body)));
    RoundTrip();

    EXPECT_TRUE(Saw(witness_.pushes, c.event ? Lines{c.event} : Lines{}));
    ASSERT_EQ(server_.Count(c.answer_command), answers + (c.answer ? 1 : 0));
    if (!c.answer) continue;
    const service::Request answer = server_.Requests(c.answer_command).back();
    EXPECT_EQ(ToHex(answer.body), c.answer);
    if (answer.framing != service::Framing::kProtobuf) {
      EXPECT_EQ(answer.result, 1);
    }
  }
}

TEST_F(PushTest, TheOwnerAnswersWhatTheRoomDoesNotKnow) {
  Open({AddressOf(server_)});
  const tagScPushPacketRecv push{.dwSeq = 0x10077, .wSubCmd = 0x51};
  const tagScPushDataReply answer{.wSubCmdReply = 0x52, .bufBody = Hex("CA FE")};
  EXPECT_FALSE(proxy().SendScPushReply(push, answer));

  Enter();
  EXPECT_TRUE(proxy().SendScPushReply(push, answer));
  const service::Request received = Await(0x52);
  EXPECT_EQ(received.sequence, 0x10077u);
  EXPECT_EQ(received.body, Hex("CA FE"));
}

TEST_F(PushTest, OutsideTheRoomPushesAndMediaAreDroppedUnanswered) {
  server_.AddMember(kRoom, kAlice);
  Enter();
  server_.Inject(cmd::kQuit, {.drop = true});
  proxy().Close(0, nullptr);
  server_.Push(kSelf, cmd::kKickPush);
  server_.ChangePrivilege(kSelf, 1, 2);
  server_.SendMedia(kRoom, kAlice, MediaBlock(1));
  RoundTrip();

  EXPECT_TRUE(Saw(witness_.pushes, {}));
  EXPECT_TRUE(Saw(witness_.media, {}));
  EXPECT_EQ(server_.Count(cmd::kKickPush + 1) + server_.Count(cmd::kPbPrivilegePush + 1), 0u);
}

TEST_F(PushTest, PartsAreJoinedInTheirOrderUnlessTheyTakeFourSeconds) {
  Enter();
  const CBIBuffer in_time = Packet(0x51, Hex("01"));
  PushHalf(1, 2, in_time);
  Elapse(3900ms);
  PushHalf(1, 1, in_time);
  EXPECT_TRUE(Saw(witness_.pushes, {"other 51 path 1: 01"}));

  const CBIBuffer late = Packet(0x51, Hex("02"));
  PushHalf(2, 1, late);
  Elapse(4s);
  PushHalf(2, 2, late);
  EXPECT_TRUE(Saw(witness_.pushes, {}));
  EXPECT_EQ(server_.Count(0x24), 4u);
}

TEST_F(PushTest, PartsWithinPartsAreNotFollowed) {
  Enter();
  CBIBuffer body = Part(0, 1, 1, Packet(0x51, {}));
  for (uint32_t depth = 1; depth < 2000; ++depth) body = Part(depth, 1, 1, Packet(0x23, body));
  server_.Push(kSelf, 0x23, body);
  RoundTrip();

  EXPECT_TRUE(Saw(witness_.pushes, {}));
  EXPECT_EQ(server_.Count(0x24), 2u);
}

TEST(PushMergerTest, ARepeatReplacesItsPartAndAnIndexOutOfRangeSpoilsTheWhole) {
  LogRepeats repeats;
  CPushMerger merger(repeats);
  EXPECT_EQ(merger.AddPart({1, 2, 1, Hex("AA")}), std::nullopt);
  EXPECT_EQ(merger.AddPart({1, 2, 1, Hex("BB")}), std::nullopt);
  EXPECT_EQ(merger.AddPart({1, 3, 2, Hex("CC")}), std::nullopt);
  EXPECT_EQ(merger.AddPart({1, 2, 2, Hex("DD")}), Hex("BB DD"));

  for (const uint16_t stray : {0, 3}) {
    EXPECT_EQ(merger.AddPart({2, 2, stray, Hex("AA")}), std::nullopt);
    EXPECT_EQ(merger.AddPart({2, 2, 1, Hex("BB")}), std::nullopt);
    EXPECT_EQ(merger.pending(), 0u);
  }
}

TEST(PushMergerTest, WhatIsPendingIsBoundedAndTheRoomComesBack) {
  for (const size_t size : {0, 60000}) {
    LogRepeats repeats;
    CPushMerger merger(repeats);
    const size_t fitting = CPushMerger::kMaxPendingBytes / (size + CPushMerger::kPartOverhead);
    for (uint32_t whole = 0; whole < fitting + 10; ++whole) merger.AddPart({whole, 2, 1, CBIBuffer(size)});
    EXPECT_EQ(merger.pending(), fitting);

    for (uint32_t tick = 0; tick < CPushMerger::kTicksToLive; ++tick) merger.Tick();
    EXPECT_EQ(merger.AddPart({0, 1, 1, CBIBuffer(size)}), CBIBuffer(size));
  }
}

}  // namespace
}  // namespace veltro::test
