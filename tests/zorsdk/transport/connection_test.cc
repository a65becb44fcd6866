/*
 * Checks the life of a processor's connection: which calls work in which state, how a TCP stream
 * is cut into packets, what ends a connection, and what is logged about the server. A test brings
 * the processor up with Connect, or with Create where the connecting itself matters, then provokes
 * something from the server's side and takes the events off the shared queue. The hook runs inside
 * an event, which lets a test call or destroy the processor from there. ServerFaultLines reduces
 * the captured log to the lines that the naming tests compare.
 */
#include <sstream>
#include <thread>

#include "keel/clock_control.h"
#include "tests/support/captured_log.h"
#include "tests/zorsdk/transport/processor_fixture.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr CommandTraits kDirect{.request = 0x15, .reply = 0x16, .tries = 1, .delivery = CsDelivery::kDirect};

using ConnectionTest = ProcessorTest;

// The log's lines about what a room server did, or else that hold `text`, each as its level letter and its text.
std::vector<std::string> ServerFaultLines(const CapturedLog& log, const std::string& text = "The room server") {
  std::vector<std::string> found;
  std::istringstream lines(log.Read());
  for (std::string line; std::getline(lines, line);) {
    // Without a separator, find gives npos, and npos + 3 wraps round to 2, while a real match
    // gives at least 3. That is what `level < 3` tests below.
    const size_t level = line.find(" | ") + 3;
    if (line.find(text) == std::string::npos || level < 3) continue;
    // The text is what follows the last separator, so "time | F | place | text" becomes "F text".
    found.push_back(line.substr(level, 1) + " " + line.substr(line.rfind(" | ") + 3));
  }
  return found;
}

TEST_F(ConnectionTest, NothingPassesUntilConnected) {
  EXPECT_FALSE(CreateCsProcessor()->Create({.dwIp = kLoopbackIp, .wPort = 0}, sink_.get()));
  EXPECT_FALSE(CreateCsProcessor()->Create({.dwIp = 0, .wPort = 1}, sink_.get()));

  Create(kTcp);  // nobody listens
  // Runs at both state events, so the calls are tried while connecting and again after the connect
  // has failed.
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
  // Five bytes at a time put cuts inside headers and across frames: the first packet has 23 bytes,
  // so the piece from byte 20 carries its last three and the first two of the next.
  for (size_t at = 0; at < stream.size(); at += 5) {
    server_->Send(ByteSpan(stream).subspan(at, std::min<size_t>(5, stream.size() - at)));
    // Has the piece read on its own before the next is sent, else TCP could join them.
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
    // The header alone must be enough to give up on, since the bytes it announces aren't sent. In
    // the wrapping case the true size is 9 + 20 + 4294967295 + 1, which is 2^32 + 29.
    ServerSends(header);
    EXPECT_THAT(events_.Take(1), ElementsAre("state 2>0 @ZORSDK")) << header;
  }
}

TEST_F(ConnectionTest, CanBeDestroyedInsideEachOfItsEvents) {
  const std::string media = kSender + "0000 0000000000000000 01 00000001 0000 AA";
  const auto twice = [this](uint16_t sub_cmd, const std::string& rest) {
    // One write for both, so the second packet can already be waiting when the first one's event
    // destroys the processor.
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
         // Both time out at the same moment; the first result destroys the processor, so the
         // second must not be reported.
         SendCommand(kDirect, "");
         Elapse(1s, 1s);
       }},
      {"stream 1 from 11223344 [AA] @ZorUdtRecv",
       [&] {
         processor_->EnableUdt(true);
         processor_->EnableUdtSend(true);
         ServerSends(BinaryPacket(1, 0x1A4, media));
         ServerSends(BinaryPacket(2, 0x1A4, kSender + "0000 0000000000000000 01 00000002 0000 BB"));
         // Both packets have to be in before the clock moves, or the second could be missing just
         // because it came late.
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
    // Left in place, it would destroy the next processor at its first connecting event.
    hook_.Set(nullptr);
  }

  for (const std::string last : {"state 0>1", "state 1>2"}) {
    Create(kUdp);
    // The hook gets the event without the thread's name, which the queued text has at its end, so
    // it compares with the bare state.
    hook_.Set([this, last](const std::string& event) { event == last ? DestroyProcessor() : void(); });
    proxy_->GetHost()->Connect();
    // When 1>2 is awaited, 0>1 is already in the queue, so the newest event decides and not the
    // number of them.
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
        // Moves the clock from this thread, so that timers can come due while the main thread
        // destroys the processor.
        kl::AdvanceClock(40ms);
      }
    });
    // Traffic must be flowing before the teardown, or the round would prove nothing.
    EXPECT_TRUE(WaitUntil([this] { return events_.size() >= 3; }));

    if (round % 2) processor_->EnableUdt(false);  // leaves the sender running
    processor_->Destroy();
    EXPECT_FALSE(processor_->HasUdtSend());
    EXPECT_FALSE(processor_->HasUdtRecv());
    EXPECT_FALSE(processor_->SendStreamData(Hex("AA"), 1));
    // Drops what was reported up to here. From now on nothing may come, though the traffic threads
    // keep going while another 3 seconds pass on the clock.
    events_.Take();
    Elapse(3s, 500ms);
    // Destroying a jthread asks it to stop and joins it, so no sender is left when the queue is
    // checked and the next round connects.
    traffic.clear();
    EXPECT_THAT(events_.Take(), IsEmpty());
  }
}

// One error line for each connection that the server ends or garbles, naming the server and what it did.
TEST_F(ConnectionTest, AServerThatEndsOrGarblesTheConnectionIsNamedOnce) {
  const std::string short_packet = "02 000A 00000001 004F 03";  // framed, but shorter than any head
  const struct {
    const char* what;
    std::function<void()> cause;
    bool closes;
  } kCases[] = {
      {"closed the connection.", [this] { server_->Hangup(); }, true},
      {"reset the connection.", [this] { server_->Reset(); }, true},
      {"sent bytes that cannot be framed, beginning 03 00 16 00 00 00 01 00 4F.",
       [this] { ServerSends("03 0016 00000001 004F"); }, true},
      {"sent a packet whose length cannot be, 8 bytes, beginning 02 00 08 00 00 00 01 00 4F.",
       [this] { ServerSends("02 0008 00000001 004F"); }, true},
      {"sent a packet that cannot be framed, 10 bytes beginning 02 00 0A 00 00 00 01 00 4F 03.",
       [&] {
         // The stated length matches the 10 bytes, so the TCP stream stays in step and the
         // connection open; twenty such packets make one log line.
         for (int i = 0; i < 20; ++i) ServerSends(short_packet);
         AwaitDelivery();
       },
       false},
  };
  for (const auto& c : kCases) {
    const CapturedLog log;
    Connect(kTcp);
    c.cause();
    if (c.closes) {
      EXPECT_THAT(events_.Take(1), ElementsAre("state 2>0 @ZORSDK")) << c.what;
    }
    Settle();
    EXPECT_THAT(ServerFaultLines(log),
                ElementsAre(kl::Format("F The room server 127.0.0.1:%u (TCP) ", server_->port()) + c.what));
    DestroyProcessor();
    EXPECT_THAT(events_.Take(), IsEmpty());
  }

  const CapturedLog log;
  Connect(kUdp);
  // Twenty bytes each, of which the log line shows the first 16. The short packet after them is
  // bad in another way but adds no line, and the push still gets through.
  for (int i = 0; i < 50; ++i) ServerSends(std::string(40, 'F'));
  ServerSends(short_packet);
  ServerSends(BinaryPacket(1, 0x4F, kMe + kRoom));
  EXPECT_THAT(Reported(), ElementsAre("push 4F [] path 0 @ZORSDK"));
  EXPECT_THAT(ServerFaultLines(log),
              ElementsAre(kl::Format("F The room server 127.0.0.1:%u (UDP) sent a datagram that cannot be framed, 20 "
                                     "bytes beginning FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF.",
                                     server_->port())));
}

// Once for each connection: a server that garbles the next connection too is named again.
TEST_F(ConnectionTest, AServerThatGarblesIsNamedAgainOnTheNextConnection) {
  const std::string short_packet = "02 000A 00000001 004F 03";
  const CapturedLog log;
  Connect(kTcp);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 3; ++i) ServerSends(short_packet);
    AwaitDelivery();
    server_->Hangup();
    ASSERT_EQ(events_.Take(1), (Events{"state 2>0 @ZORSDK"}));
    if (round == 1) break;
    // The same processor connects again, which shows that the limit of one line goes by connection
    // and not by processor.
    processor_->Connect();
    server_->Accept();
    ASSERT_EQ(events_.Take(2), (Events{"state 0>1 @ZORSDK", "state 1>2 @ZORSDK"}));
  }
  Settle();
  const std::string server = kl::Format("F The room server 127.0.0.1:%u (TCP) ", server_->port());
  const std::string garbled =
      server + "sent a packet that cannot be framed, 10 bytes beginning 02 00 0A 00 00 00 01 00 4F 03.";
  EXPECT_THAT(ServerFaultLines(log),
              ElementsAre(garbled, server + "closed the connection.", garbled, server + "closed the connection."));
}

// Well framed, but for someone else: a reply, pushes and media that reach nobody. The server is named once for each
// connection, however much it sends.
TEST_F(ConnectionTest, AServerThatSendsForAnotherMemberOrRoomIsNamedOnceAConnection) {
  const std::string other = " 0000000011223399 ";
  const std::string elsewhere = " 0000ABCE ";
  const auto send_for_others = [&] {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(SendCommand(kDirect, ""));
      ServerReceives();
      // A reply with our number but another member's id still ends the command, with -1.
      ServerSends(BinaryPacket(seq_, 0x16, other + "00000000 0000"));
      // The numbers run 1 to 3 here, then 4 to 6 and 7 to 9 below, so within a round none of these
      // is dropped as a duplicate instead of for its address.
      ServerSends(BinaryPacket(1 + i, 0x4F, other + kRoom));
      ServerSends(BinaryPacket(4 + i, 0x4F, kMe + elsewhere));
      ServerSends(BinaryPacket(7 + i, 0x18, kMe + elsewhere + kRoomValue + "00000000 AABB"));
    }
    EXPECT_THAT(Reported(), ElementsAre("result 15: -1 @ZORSDK", "result 15: -1 @ZORSDK", "result 15: -1 @ZORSDK"));
  };
  // Begins with the bracket that the prefixes below leave open after UDP or TCP.
  const std::string what = ") sends packets for another member or room.";

  const CapturedLog log;
  Connect(kUdp);
  send_for_others();
  EXPECT_THAT(ServerFaultLines(log),
              ElementsAre(kl::Format("F The room server 127.0.0.1:%u (UDP", server_->port()) + what));

  const CapturedLog tcp_log;
  Connect(kTcp);
  for (int round = 0; round < 2; ++round) {
    send_for_others();
    if (round == 1) break;
    server_->Hangup();
    ASSERT_EQ(events_.Take(1), (Events{"state 2>0 @ZORSDK"}));
    processor_->Connect();
    server_->Accept();
    ASSERT_EQ(events_.Take(2), (Events{"state 0>1 @ZORSDK", "state 1>2 @ZORSDK"}));
  }
  const std::string server = kl::Format("F The room server 127.0.0.1:%u (TCP", server_->port());
  EXPECT_THAT(ServerFaultLines(tcp_log),
              ElementsAre(server + what, server + ") closed the connection.", server + what));
}

TEST_F(ConnectionTest, ADatagramServerWithNothingOnItsPortIsNamedOnce) {
  const CapturedLog log;
  Connect(kUdp);
  const uint16_t port = server_->port();
  server_.reset();
  const std::string line =
      kl::Format("F The room server 127.0.0.1:%u (UDP) refused the datagrams: nothing receives on its port.", port);
  // A refusal comes back for a datagram already sent, so it shows some time after that send; hence
  // the sending goes on until the line appears.
  EXPECT_TRUE(WaitUntil([&] {
    processor_->SendStreamData(Hex("AA"), 1);
    return !ServerFaultLines(log).empty();
  }));
  for (int i = 0; i < 20; ++i) processor_->SendStreamData(Hex("AA"), 1);
  Settle();
  EXPECT_THAT(ServerFaultLines(log), ElementsAre(line));
  EXPECT_EQ(processor_->GetCsState(), kCsConnected);
}

// A silent server, a refused connect and the client's own leaving are no server's fault. A refusal is told all the
// same, in the system's words, since an entry that it ends is otherwise told as a timeout.
TEST_F(ConnectionTest, ASilentServerIsNotNamed) {
  const CapturedLog log;
  for (const Transport transport : {kTcp, kUdp}) {
    Connect(transport);
    SendCommand({.request = 0x15, .reply = 0x16, .tries = 3, .delivery = CsDelivery::kDirect}, "");
    // Three tries a second apart run out at 3 s, well within this.
    Elapse(10s, 1s);
    EXPECT_THAT(events_.Take(1), ElementsAre("result 15: -2 @ZORSDK"));
    DestroyProcessor();
  }
  Create(kTcp);
  processor_->Connect();
  EXPECT_THAT(events_.Take(2), ElementsAre("state 0>1 @ZORSDK", "state 1>0 @ZORSDK"));
  // The socket's line checked below has "the room server" with a small t, so this search, which
  // minds case, doesn't find it.
  EXPECT_THAT(ServerFaultLines(log), IsEmpty());
  EXPECT_THAT(log.Read(), HasSubstr("Channel connected failed."));
  EXPECT_THAT(ServerFaultLines(log, "The socket to the room server"),
              ElementsAre(kl::Format(
                  "F The socket to the room server 127.0.0.1:%u (TCP) could not be opened: Connection refused.",
                  server_->port())));
}

}  // namespace
}  // namespace veltro::test
