/*
 * Checks how a hello job puts its request on the wire, reads the reply and reports the outcome, in
 * a binary and a protobuf form. A test sends through one of the two jobs, the fake processor
 * encodes the command and keeps it, and the test then answers it or lets it time out.
 * HelloCallback writes the outcome into events_, where Events() picks it up once queued work has
 * run. Both jobs share one CHelloInfo, the class whose traffic counters the last two tests
 * examine.
 */
#include "zorsdk/commands/hello.h"

#include "tests/zorsdk/commands/fakes.h"

namespace veltro::test {
namespace {

struct HelloCallback : Noting<IHelloCallback> {
  using Noting::Noting;
  void OnHelloCallback(EZORCALLBACK_RESULT result, const tagHelloSend& hello, const tagHelloReply* reply) override {
    if (!reply) return Note(result, hello.dwHelloTick);
    Note(result, hello.dwHelloTick, reply->wValue1, "[" + ToHex(reply->bufData2) + "]", reply->wValue3, reply->wValue4,
         reply->reportResCount);
  }
};

// Each value is the number of its protobuf field.
tagHelloSend NumberedHello() {
  // The list is positional, so its order is that of the struct's members: 6 stands before 5, and
  // 25 before 15. The tick is 4, which the reply tests expect to see again. No value is 14, and
  // that field goes out as zero. The last pair ends up in field 26 of the protobuf request.
  return {{}, 1, 2, 3, 4, 6, 5, 7, 8, 9, 10, 11, 25, 15, 16, 13, 12, 17, 18, 19, 20, 21, 22, 23, 24, {100, 30}};
}

class HelloTest : public CommandTest {
 protected:
  bool Send(IHelloJob& job, tagHelloSend hello = NumberedHello()) {
    return job.SendHello(std::move(hello), MakeRef<HelloCallback>(events_));
  }

  std::string Outcome(IHelloJob& job, const char* reply, int32_t code = 0) {
    EXPECT_TRUE(Send(job));
    processor_->Answer(reply, code);
    return Events().at(0);
  }

  const CScopePtr<CHelloInfo> info_ = MakeRef<CHelloInfo>();
  const CScopePtr<IHelloJob> binary_ = CreateHelloJob(false, proxy_, info_);
  const CScopePtr<IHelloJob> protobuf_ = CreateHelloJob(true, proxy_, info_);
};

TEST_F(HelloTest, BinaryRequestHasItsOwnOrderAndALittleEndianBlock) {
  ASSERT_TRUE(Send(*binary_));
  // The values 17 to 24 are little endian behind their byte count, 0x0020 for eight values of four
  // bytes, while the fields before them are big endian.
  EXPECT_EQ(Wire(), Lines{Packet(0x15,
                                 "00000001 00000002 00000003 00000004 00000006 00000005 00000007 00000008 00000009 "
                                 "0000000A 000F 0D 0000000B 000C 0020 "
                                 "11000000 12000000 13000000 14000000 15000000 16000000 17000000 18000000")});
  const tagCsCmdPacketInfo command = processor_->Oldest().command;
  EXPECT_EQ(Line(command.spSend->wSubCmdReply, command.spSend->dwTryCount, command.spSend->dwTimeout), "22 1 2000");
  EXPECT_EQ(command.delivery, CsDelivery::kDirect);
  EXPECT_FALSE(command.spSend->pBodyExt);
}

TEST_F(HelloTest, ProtobufRequestHasEveryFieldAndTheHeadExtension) {
  ASSERT_TRUE(Send(*protobuf_));
  const auto [command, body] = processor_->Oldest();
  // 277 and 278 are 0x115 and 0x116, the binary sub-commands 0x15 and 0x16 plus 0x100.
  EXPECT_EQ(Line(command.spSend->wSubCmdSend, command.spSend->wSubCmdReply, command.spSend->dwTryCount), "277 278 1");
  EXPECT_EQ(command.framing, CsFraming::kProtobuf);
  EXPECT_EQ(command.delivery, CsDelivery::kDirect);
  EXPECT_EQ(command.spSend->pBodyExt, (tagSimpleBodyExt{8, 30, 100}));
  EXPECT_EQ(ToHex(body),
            ToHex(Hex("1A 66 0801 1002 1803 2004 2805 3006 3807 4008 4809 500A 580B 600C 680D 7000 780F 800110 880111 "
                      "900112 980113 A00114 A80115 B00116 B80117 C00118 C80119 "
                      "D201 14 0864 101E 1800 2000 2800 3000 3800 4000 4800 5000 "
                      "DA01 10 0800 1000 1800 2000 2800 3000 3800 4000")));
}

TEST_F(HelloTest, RepliesAreReadAsFarAsTheyGo) {
  EXPECT_EQ(Outcome(*binary_, "0001 0002 AABB 0003 0004"), "0 4 1 [AA BB] 3 4 0");
  // A return code of -12 turns the result into -1, yet the decoded reply is still handed over.
  EXPECT_EQ(Outcome(*binary_, "0001 0000 0003 0004", -12), "-1 4 1 [] 3 4 0");
  EXPECT_EQ(Outcome(*binary_, "0001"), "0 4 1 [] 0 0 0");
  EXPECT_EQ(Outcome(*binary_, "0001 FFFF AABBCCDD"), "0 4 1 [] 0 0 0") << "half a key is no key, and no values";

  // 81 80 04 is the varint 65537, of which the 16-bit value keeps 1. Field 4 comes twice and is
  // counted, hence the 2 at the end.
  EXPECT_EQ(Outcome(*protobuf_, "1A 0E 08818004 1202AABB 1803 2200 2200"), "0 4 1 [AA BB] 3 0 2");
  EXPECT_EQ(Outcome(*protobuf_, "1A 00"), "0 4 0 [] 0 0 0");
  EXPECT_EQ(Outcome(*protobuf_, "0A 00"), "-1 4") << "another command's reply";
  // Five bytes are announced and one is there, so decoding fails and the callback gets no reply.
  EXPECT_EQ(Outcome(*protobuf_, "1A 05 08"), "-1 4");
}

// A hello that goes unanswered must not cost the next one its reply, which may bring a new room key.
TEST_F(HelloTest, EveryCompletionOfHellosInFlightIsReported) {
  for (IHelloJob* job : {binary_.get(), protobuf_.get()}) {
    ASSERT_TRUE(Send(*job, {.dwHelloTick = 1}));
    ASSERT_TRUE(Send(*job, {.dwHelloTick = 2}));
    // The fake completes the oldest command, so this timeout goes to tick 1 and the answer below
    // to tick 2.
    processor_->TimeOut();
    if (job == binary_.get()) {
      processor_->Answer("0001 0002 AABB 0003 0004");
    } else {
      processor_->Answer("1A 0A 0801 1202AABB 1803 2200");
    }
    ASSERT_TRUE(Send(*job, {.dwHelloTick = 3}));
    processor_->TimeOut();
    EXPECT_EQ(Events(), (Lines{"-2 1", job == binary_.get() ? "0 2 1 [AA BB] 3 4 0" : "0 2 1 [AA BB] 3 0 1", "-2 3"}));
  }
}

TEST_F(HelloTest, EvenARefusedHelloStartsANewInterval) {
  info_->AddSend(Hex("01 02 03"));
  EXPECT_EQ(info_->GetInterval(),
            (tagHelloInterval{.dwPrevHelloTick = kl_gettickcount(), .dwSentCount = 1, .dwSentBytes = 3}));
  info_->AddRecv({.dwSeq = 10});
  info_->AddRecv({.dwSeq = 20});
  processor_->refuse = true;
  EXPECT_FALSE(Send(*binary_));
  // The refused hello still leaves its counter 3 and its tick 4 behind as the previous ones, and
  // the counts of both directions are back at their defaults.
  EXPECT_EQ(info_->GetInterval(), (tagHelloInterval{.dwPrevClientCounter = 3, .dwPrevHelloTick = 4}));
}

TEST(HelloInfo, ExpectsWhatTheSequenceNumbersPromise) {
  const struct {
    std::vector<uint32_t> received;
    // From 100 to 105 makes 6, however many of them came. Repeats don't lower it below the number
    // received: three times 100 expects 3.
    uint32_t expected;
    // Missing numbers per gap, in hundredths: 100, 102, 105 skips one and then two, which gives
    // 150, and the late 103 adds no gap. The 999 missing before 1100 would give 99900 and are
    // capped at 65535.
    uint16_t gap_mean;
  } cases[] = {
      {{100}, 1, 0},           {{100, 101, 105}, 6, 300}, {{100, 102, 105, 103}, 6, 150},
      {{100, 100, 100}, 3, 0}, {{1, 5, 6}, 3, 0},         {{100, 1100}, 1001, 65535},
  };
  const CBIBuffer body(10);
  for (const auto& [received, expected, gap_mean] : cases) {
    const auto info = MakeRef<CHelloInfo>();
    for (const uint32_t seq : received) info->AddRecv({.dwSeq = seq, .body = body});
    const tagHelloInterval interval = info->GetInterval();
    EXPECT_EQ(Line(interval.dwRecvCount, interval.dwRecvBytes, interval.dwExpectedRecvCount, interval.wRecvGapMean),
              Line(received.size(), received.size() * 10, expected, gap_mean));
  }
}

}  // namespace
}  // namespace veltro::test
