/*
 * Checks the request bodies that CMicDataHandler writes and what it makes of replies and pushes,
 * cut or unknown content included. Bodies consist of entries with a 16-bit tag, a 16-bit length
 * and a value, and results come with a mask in which item n has bit n - 1. The tests feed bytes
 * through the fake processor or straight into the push entry point, and noting callbacks turn what
 * arrives into a line of text. A query and a change can be pending side by side, but not two of
 * the same kind.
 */
#include "zorsdk/commands/mic_data.h"

#include "tests/zorsdk/commands/fakes.h"

namespace veltro::test {
namespace {

using Rows = std::initializer_list<std::pair<const char*, const char*>>;

// The unary plus makes ints of the two small values, so that they print as numbers and not as
// characters.
std::string Values(const tagMicValues& values) {
  return Line(values.dwMicValue2, values.dwMicValue3, +values.cMicValue4, +values.cMicValue5);
}

struct GetCallback : Noting<IAVMicGetDataCallback> {
  using Noting::Noting;
  void OnMicGetDataCallback(EZORCALLBACK_RESULT result, const Cs0x75_0x76::tagDataReply* reply,
                            const tagMicGetDataInfo* info, uint32_t items) override {
    if (!info) return Note(result, Code(reply), items);
    Note(result, reply->wMicReplyValue, "items", items, ":", info->dwMicItem1A, info->dwMicItem1B,
         "[" + ToHex(info->bufMicItem1) + "]", Values(*info));
  }
};

struct ChangeCallback : Noting<IAVMicChangeDataCallback> {
  using Noting::Noting;
  void OnMicChangeDataCallback(EZORCALLBACK_RESULT result, const Cs0x77_0x78::tagDataReply* reply,
                               const MicChangeResults* results, uint32_t items) override {
    if (!results) return Note(result, Code(reply), items);
    std::string verdicts = ":";
    // Code and text are joined without a space: code 7 with the text "no" reads 7no, and an item
    // without a verdict reads 0.
    for (const auto& [code, text] : *results) verdicts += " " + std::to_string(code) + text;
    Note(result, "items", items, verdicts);
  }
};

struct PushSink : Noting<IMicDataSink> {
  using Noting::Noting;
  void OnMicDataPush(uint32_t items, const tagMicPushDataInfo& info) override {
    std::string order;
    for (const auto& [value1, value2, value3] : info.orderList) order += "(" + Line(value1, value2, value3) + ")";
    Note("items", items, ":", +info.cMicPushItem1A, info.dwMicPushItem1B, info.u64MicPushItem1C, "[" + order + "]",
         Values(info));
  }
};

class MicDataTest : public CommandTest {
 protected:
  CMicDataHandler handler_{proxy_};
  const CScopePtr<GetCallback> on_get_ = MakeRef<GetCallback>(events_);
  const CScopePtr<ChangeCallback> on_change_ = MakeRef<ChangeCallback>(events_);
};

TEST_F(MicDataTest, RequestsCountWhatTheyCarry) {
  const tagMicSetDataInfo info{{2, 3, 4, 5}, 0x0A, 0x0B, 0x0C};
  const auto sent = [&](bool accepted) {
    EXPECT_TRUE(accepted);
    // Makes way for the next request of the same kind, which would be refused while this one is
    // pending. It also runs a completion whose callback is null.
    processor_->TimeOut();
    return Wire().at(0);
  };
  EXPECT_EQ(sent(handler_.GetMicData({}, nullptr)), Packet(0x75, "0000"));
  EXPECT_EQ(sent(handler_.GetMicData({true, false, false, false, true}, nullptr)),
            Packet(0x75, "0002 0001 0000 0005 0000"));
  // 0x15 has bits 0, 2 and 4, which pick items 1, 3 and 5. Inside item 1, 0x0B and 0x0C are little
  // endian, unlike the tags and lengths around them.
  EXPECT_EQ(sent(handler_.ChangeMicData(0x15, info, nullptr)),
            Packet(0x77, "0003 0001 0009 0A 0B000000 0C000000 0003 0004 00000003 0005 0001 05"));
  // Of 0xFFEA, bits 1 and 3 name items. The set bits from 5 upwards have none and are left out of
  // the count in front.
  EXPECT_EQ(sent(handler_.ChangeMicData(0xFFEA, info, nullptr)), Packet(0x77, "0002 0002 0004 00000002 0004 0001 04"));
}

TEST_F(MicDataTest, QueryReplies) {
  // The announced count does not limit the reading here: the second row announces 0 and still
  // yields item 3. A value that is too short leaves 0 but flags its item, whereas an entry cut off
  // by the end of the reply is not flagged. A key length of FFFF gives an empty key and keeps the
  // 10 and 11 before it.
  for (const auto& [reply, result] : Rows{
           {"0009 0005 0001 000C 0000000A 0000000B 0002 AABB 0002 0004 00000002 0003 0004 00000003 0004 0001 04 "
            "0005 0001 05",
            "0 9 items 31 : 10 11 [AA BB] 2 3 4 5"},
           {"0009 0000 0007 0001 FF 0003 0005 00000003 FF", "0 9 items 4 : 0 0 [] 0 3 0 0"},  // unknown tag, long value
           {"0009 0005 0002 0001 FF 0004 0002 04", "0 9 items 2 : 0 0 [] 0 0 0 0"},           // short value, cut entry
           {"0009 0001 0001 000B 0000000A 0000000B FFFF AA", "0 9 items 1 : 10 11 [] 0 0 0 0"},
           {"0009", "0 9 items 0 : 0 0 [] 0 0 0 0"},
       }) {
    ASSERT_TRUE(handler_.GetMicData({true}, on_get_));
    processor_->Answer(reply);
    EXPECT_EQ(Events(), Lines{result}) << reply;
  }
}

TEST_F(MicDataTest, ChangeReplies) {
  // Here the count does limit the reading, and unknown tags use it up: in the fourth row tag 9
  // spends the count of 1, and item 2 goes unread. A text length beyond the entry loses the text
  // but keeps the code 7.
  for (const auto& [reply, result] : Rows{
           {"0002 0001 000A 00000007 00000002 6E6F 0005 0008 00000008 00000000", "0 items 17 : 7no 0 0 0 8"},
           {"0003 0000 0004 00000001 0006 0004 00000001 0003 0004 00000009", "0 items 4 : 0 0 9 0 0"},  // no such items
           {"0001 0002 000A 00000007 FFFFFFFF 6E6F", "0 items 2 : 0 7 0 0 0"},
           {"0001 0009 0000 0002 0004 00000007", "0 items 0 : 0 0 0 0 0"},  // beyond the count
           {"FFFF", "0 items 0 : 0 0 0 0 0"},
       }) {
    ASSERT_TRUE(handler_.ChangeMicData(1, {}, on_change_));
    processor_->Answer(reply);
    EXPECT_EQ(Events(), Lines{result}) << reply;
  }
}

TEST_F(MicDataTest, ARefusedCommandLeavesThePendingOneItsCallback) {
  Recorder<std::string> refused;
  ASSERT_TRUE(handler_.GetMicData({true}, on_get_));
  ASSERT_TRUE(handler_.ChangeMicData(1, {}, on_change_));
  // The processor would take these two, so it is the handler that refuses them, because one of
  // each kind is pending.
  EXPECT_FALSE(handler_.GetMicData({true}, MakeRef<GetCallback>(refused)));
  EXPECT_FALSE(handler_.ChangeMicData(1, {}, MakeRef<ChangeCallback>(refused)));
  processor_->TimeOut();
  processor_->TimeOut();
  EXPECT_EQ(Events(), Lines(2, "-2 none 0"));
  EXPECT_EQ(refused.size(), 0u);
}

TEST_F(MicDataTest, PushesAreAnsweredAndFlagEachItemByItsBit) {
  // No sink is set yet, and the push is answered all the same.
  EXPECT_TRUE(handler_.OnRecv0x79ScPush({}));
  EXPECT_EQ(Wire(), Lines{"80: "});

  handler_.SetMicDataSink(MakeRef<PushSink>(events_));
  // Unknown tags don't use up the count here: the second row announces 2, skips tag 7 and reads
  // items 2 and 5, mask 18, but not item 4. A count of 0 still lets one entry through, as the
  // third row shows.
  for (const auto& [push, event] : Rows{
           {"0001 0003 0004 00000003", "items 4 : 0 0 0 [] 0 3 0 0"},
           {"0002 0002 0004 00000002 0007 0000 0005 0001 05 0004 0001 04", "items 18 : 0 0 0 [] 2 0 0 5"},
           {"0000 0004 0001 04 0005 0001 05", "items 8 : 0 0 0 [] 0 0 4 0"},
           // Three order entries are announced, and one and a half are there.
           {"0001 0001 0023 01 00000002 0000000000000003 0003 0000000000000004 0005 0006 0000000000000007",
            "items 1 : 1 2 3 [(4 5 6)] 0 0 0 0"},
       }) {
    EXPECT_TRUE(handler_.OnRecv0x79ScPush({.bufBody = Hex(push)}));
    EXPECT_EQ(Events(), Lines{event}) << push;
  }
}

}  // namespace
}  // namespace veltro::test
