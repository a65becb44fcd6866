#include "zorsdk/commands/embed_cmd.h"

#include "tests/zorsdk/commands/fakes.h"

namespace veltro::test {
namespace {

struct EmbedCallback : Noting<IAVEmbedCmdCallback> {
  using Noting::Noting;
  void OnEmbedCmdCallback(EZORCALLBACK_RESULT result, uint16_t id, ByteSpan payload,
                          const Cs0x73_0x74::tagDataReply* reply) override {
    Note(result, id, ToHex(payload), reply ? Line(reply->dwReplyValue1, reply->dwReplyValue2) : "none");
  }
};

struct EmbedSink : Noting<IEmbedCmdSink> {
  using Noting::Noting;
  void OnEmbedCmdPush(uint16_t id, ByteSpan data1, ByteSpan data2) override {
    Note(id, "[" + ToHex(data1) + "]", "[" + ToHex(data2) + "]");
  }
};

class EmbedCmdTest : public CommandTest {
 protected:
  CEmbedCmdHandler handler_{proxy_};
};

TEST_F(EmbedCmdTest, EachSubCommandPacksItsPayload) {
  const std::pair<bool, const char*> cases[] = {
      {handler_.SendSubCmd1(9), "0001 0015 0000000000000005 01 00000001 0000000000000009"},
      {handler_.SendSubCmd2(9, "hi"), "0002 000B 0000000000000009 02 6869"},
      {handler_.SendSubCmd2(9, ""), "0002 0009 0000000000000009 00"},
      {handler_.SendSubCmd3(9, 1, 2), "0003 000D 0000000000000009 01 00000002"},
      {handler_.SendSubCmd4(1, 2), "0004 000D 0000000000000005 01 00000002"},
      {handler_.SendSubCmd6(9, 1), "0006 0009 0000000000000009 01"},
      {handler_.SendSubCmd7(9, 1, 2), "0007 000D 0000000000000009 01 00000002"},
      {handler_.SendSubCmd8(9, 1, 2), "0008 000D 0000000000000009 01 00000002"},
      {handler_.SendSubCmd9Kind1(9, 7), "0009 000F 0000000000000009 01 0000 00000007"},
      {handler_.SendSubCmd9Kind2(9, "hi", 7), "0009 0012 0000000000000009 02 0002 6869 00000007 01"},
      {handler_.SendSubCmd9Kind3(9, "hi", 7), "0009 0011 0000000000000009 03 0002 6869 00000007"},
      {handler_.SendSubCmd9Kind4(9, 7), "0009 000F 0000000000000009 04 0000 00000007"},
      {handler_.SendSubCmd11(9, true, 7), "000B 000F 0000000000000009 01 0000 00000007"},
      {handler_.SendSubCmd13(9, 1, 2, 3), "000D 0010 0000000000000009 01 02 0003 00000000"},
      {handler_.SendEmbedCmd(0x1234, {}, nullptr), "1234 0000"},
  };
  Lines expected;
  for (const auto& [sent, body] : cases) {
    EXPECT_TRUE(sent) << body;
    expected.push_back(Packet(0x73, body));
  }
  EXPECT_EQ(Wire(), expected);
}

TEST_F(EmbedCmdTest, WhatDoesNotFitItsLengthFieldIsNotSent) {
  EXPECT_FALSE(handler_.SendSubCmd2(9, std::string(256, 'x')));
  EXPECT_FALSE(handler_.SendSubCmd9Kind2(9, std::string(65536, 'x'), 0));
  EXPECT_FALSE(handler_.SendSubCmd9Kind3(9, std::string(65535, 'x'), 0)) << "the text fits, the payload does not";
  EXPECT_FALSE(handler_.SendEmbedCmd(1, CBIBuffer(65536), nullptr));
  EXPECT_EQ(Wire(), Lines{});
  EXPECT_TRUE(handler_.SendSubCmd2(9, std::string(255, 'x')));
}

TEST_F(EmbedCmdTest, AllResultsGoToTheLatestCallback) {
  Recorder<std::string> earlier;
  ASSERT_TRUE(handler_.SendEmbedCmd(1, Hex("AA"), MakeRef<EmbedCallback>(earlier)));
  ASSERT_TRUE(handler_.SendEmbedCmd(2, Hex("BB"), MakeRef<EmbedCallback>(earlier)));
  handler_.SetEmbedCmdCallback(MakeRef<EmbedCallback>(events_));
  ASSERT_TRUE(handler_.SendSubCmd6(9, 1));
  processor_->Answer("00000003 00000004");
  processor_->Answer("00000003", 9);
  processor_->TimeOut();
  EXPECT_EQ(Events(), (Lines{"0 1 AA 3 4", "-1 2 BB 3 0", "-2 6 00 00 00 00 00 00 00 09 01 none"}));
  EXPECT_EQ(earlier.size(), 0u);
}

TEST_F(EmbedCmdTest, ACallbackTakesOverEvenWhenItsOwnCommandIsRefused) {
  Recorder<std::string> earlier;
  ASSERT_TRUE(handler_.SendEmbedCmd(1, Hex("AA"), MakeRef<EmbedCallback>(earlier)));
  processor_->refuse = true;
  EXPECT_FALSE(handler_.SendEmbedCmd(2, Hex("BB"), MakeRef<EmbedCallback>(events_)));
  EXPECT_FALSE(handler_.SendEmbedCmd(3, CBIBuffer(65536), MakeRef<EmbedCallback>(earlier))) << "too long to be tried";
  processor_->Answer("00000003 00000004");
  EXPECT_EQ(Events(), Lines{"0 1 AA 3 4"});
  EXPECT_EQ(earlier.size(), 0u);
}

TEST_F(EmbedCmdTest, PushesAreAnsweredAndDeliverOnlyWholeBlocks) {
  EXPECT_TRUE(handler_.OnRecv0x64ScPush({.bufBody = Hex("0001 0000 0000")})) << "nobody listens yet";
  handler_.SetEmbedCmdSink(MakeRef<EmbedSink>(events_));
  for (const char* body : {"0007 0001 AA 0002 BBCC", "0007 0001 AA", "0007 0001 AA 0009 BB", "0007 0009 0001 AA"}) {
    EXPECT_TRUE(handler_.OnRecv0x64ScPush({.bufBody = Hex(body)}));
  }
  EXPECT_EQ(Events(), (Lines{"7 [AA] [BB CC]", "7 [AA] []", "7 [AA] []", "7 [] []"}));
  EXPECT_EQ(Wire(), Lines(5, "65: 00 00 00 00"));
}

}  // namespace
}  // namespace veltro::test
