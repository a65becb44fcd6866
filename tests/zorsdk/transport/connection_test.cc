#include <thread>

#include "keel/clock_control.h"
#include "tests/zorsdk/transport/processor_fixture.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr CommandTraits kDirect{.request = 0x15, .reply = 0x16, .tries = 1, .delivery = CsDelivery::kDirect};

using ConnectionTest = ProcessorTest;

TEST_F(ConnectionTest, NothingPassesUntilConnected) {
  EXPECT_FALSE(CreateCsProcessor()->Create({.dwIp = kLoopbackIp, .wPort = 0}, sink_.get()));
  EXPECT_FALSE(CreateCsProcessor()->Create({.dwIp = 0, .wPort = 1}, sink_.get()));

  Create(kTcp);  // nobody listens
  hook_.Set([this](const std::string&) {
    EXPECT_FALSE(SendCommand(kDirect, ""));
    EXPECT_FALSE(processor_->SendStreamData(Hex("AA"), 1));
    EXPECT_FALSE(processor_->SendScPushReply({}, {}, nullptr));
    EXPECT_FALSE(processor_->RecvEmbeddedData(Hex(BinaryPacket(1, 0x4F, kMe + kRoom))));
  });
  processor_->Connect();
  EXPECT_THAT(events_.Take(2), ElementsAre("state 0>1 @ZORSDK", "state 1>0 @ZORSDK"));
}

TEST_F(ConnectionTest, ConnectingAgainChangesNothing) {
  Connect(kTcp);
  processor_->Connect();
  EXPECT_THAT(Reported(), IsEmpty());
  EXPECT_EQ(processor_->GetCsState(), kCsConnected);
}

TEST_F(ConnectionTest, TcpStreamIsCutAtBothKindsOfFrame) {
  Connect(kTcp);
  const CBIBuffer stream = Hex(BinaryPacket(1, 0x4F, kMe + kRoom + "AA") + PBPacket("08 01  10 9B02", "BB") +
                               BinaryPacket(2, 0x4F, kMe + kRoom));
  for (size_t at = 0; at < stream.size(); at += 5) {
    server_->Send(ByteSpan(stream).subspan(at, std::min<size_t>(5, stream.size() - at)));
    Settle();
  }
  EXPECT_THAT(Reported(), ElementsAre("push 4F [AA] path 0 @ZORSDK", "pb push 11B [BB] path 0 @ZORSDK",
                                      "push 4F [] path 0 @ZORSDK"));
}

TEST_F(ConnectionTest, TcpStreamThatCannotBeFramedClosesTheConnection) {
  for (const char* header : {
           "02 0000 00000001 004F",  // no length
           "02 0008 00000001 004F",  // shorter than the header
           "03 0016 00000001 004F",  // unknown marker
           "28 00000014 FFFFFFFF",   // 29 bytes, if the sum wrapped
           "28 00000000 00FFFFF7",   // one byte over 16 MiB
       }) {
    Connect(kTcp);
    ServerSends(header);
    EXPECT_THAT(events_.Take(1), ElementsAre("state 2>0 @ZORSDK")) << header;
  }
}

TEST_F(ConnectionTest, CanBeDestroyedInsideEachOfItsEvents) {
  const std::string media = kSender + "0000 0000000000000000 01 00000001 0000 AA";
  const auto twice = [this](uint16_t sub_cmd, const std::string& rest) {
    ServerSends(BinaryPacket(1, sub_cmd, rest) + BinaryPacket(2, sub_cmd, rest));
  };
  const struct {
    const char* event;
    std::function<void()> cause;
  } kCases[] = {
      {"push 4F [] path 0 @ZORSDK", [&] { twice(0x4F, kMe + kRoom); }},
      {"stream 1 from 11223344 [AA] @ZORSDK", [&] { twice(0x18, kSender + "00000000 AA"); }},
      {"state 2>0 @ZORSDK", [&] { server_->Hangup(); }},
      {"result 15: 0 code 0 '' [] @ZORSDK",
       [&] {
         SendCommand(kDirect, "");
         ServerReceives();
         ServerReplies(0x16, 0);
       }},
      {"result 15: -2 @ZORSDK",
       [&] {
         SendCommand(kDirect, "");
         SendCommand(kDirect, "");
         Elapse(1s, 1s);
       }},
      {"stream 1 from 11223344 [AA] @ZorUdtRecv",
       [&] {
         processor_->EnableUdt(true);
         processor_->EnableUdtSend(true);
         ServerSends(BinaryPacket(1, 0x1A4, media));
         ServerSends(BinaryPacket(2, 0x1A4, kSender + "0000 0000000000000000 01 00000002 0000 BB"));
         AwaitDelivery();
         Elapse(2s, 2s);
       }},
  };
  for (const auto& c : kCases) {
    Connect(kTcp);
    hook_.Set([this](const std::string&) { DestroyProcessor(); });
    c.cause();
    EXPECT_TRUE(WaitUntil([this] { return events_.size() > 0; }));
    Settle();
    EXPECT_THAT(events_.Take(), ElementsAre(c.event)) << "and nothing after it";
    hook_.Set(nullptr);
  }

  for (const std::string last : {"state 0>1", "state 1>2"}) {
    Create(kUdp);
    hook_.Set([this, last](const std::string& event) { event == last ? DestroyProcessor() : void(); });
    proxy_->GetHost()->Connect();
    EXPECT_TRUE(WaitUntil([&] { return events_.size() > 0 && events_.all().back().starts_with(last); }));
    Settle();
    EXPECT_EQ(events_.Take().back(), last + " @ZORSDK");
  }
}

TEST_F(ConnectionTest, DestroyUnderDatagramTrafficEndsAllEvents) {
  for (int round = 0; round < 5; ++round) {
    Connect();
    processor_->EnableUdt(true);
    processor_->EnableUdtSend(true);

    std::vector<std::jthread> traffic;
    for (const uint8_t kind : {1, 2}) {
      traffic.emplace_back([processor = processor_, kind](const std::stop_token& stop) {
        for (; !stop.stop_requested(); std::this_thread::yield()) processor->SendStreamData(Hex("AABB"), kind);
      });
    }
    traffic.emplace_back([this](const std::stop_token& stop) {
      // Every other number is missing, so the receiver sends requests as well.
      for (uint32_t seq = 0; !stop.stop_requested(); seq += 2) {
        const uint16_t now = kl_gettickcount();
        ServerSends(BinaryPacket(seq, 0x1A4, kSender + kl::Format("%04X 0000000000000000 01 %08X 0000", now, seq)));
        kl::SettleTasks();
        kl::AdvanceClock(40ms);
      }
    });
    EXPECT_TRUE(WaitUntil([this] { return events_.size() >= 3; }));

    if (round % 2) processor_->EnableUdt(false);  // leaves the sender running
    processor_->Destroy();
    EXPECT_FALSE(processor_->HasUdtSend());
    EXPECT_FALSE(processor_->HasUdtRecv());
    EXPECT_FALSE(processor_->SendStreamData(Hex("AA"), 1));
    events_.Take();
    Elapse(3s, 500ms);
    traffic.clear();
    EXPECT_THAT(events_.Take(), IsEmpty());
  }
}

}  // namespace
}  // namespace veltro::test
