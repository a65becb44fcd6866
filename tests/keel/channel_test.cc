#include "keel/channel.h"

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "keel/net.h"
#include "keel/task.h"
#include "tests/support/bytes.h"
#include "tests/support/descriptors.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/wait.h"

namespace veltro {
namespace {

using test::Hex;
using test::LoopbackPeer;
using testing::ElementsAre;
using testing::IsEmpty;

// Packets begin with their length as a u32; 0xFFFFFFFF stands for one that cannot be framed.
constexpr PacketFraming kFraming{.header_size = 4, .packet_length = [](ByteSpan header) -> std::optional<uint64_t> {
                                   const auto length = LoadInteger<uint32_t>(header.data());
                                   return length == 0xFFFFFFFF ? std::nullopt : std::optional<uint64_t>(length);
                                 }};

class ChannelTest : public testing::Test {
 public:
  void OnChannelConnect(bool success) { Note(success ? "connected" : "failed"); }
  void OnChannelSendTimeout(uint32_t id) { Note("gave up " + std::to_string(id)); }
  void OnChannelClose(const ChannelFault& fault) {
    static constexpr const char* kCauses[] = {"by peer", "reset", "failed", "cannot be framed"};
    std::string event = std::string("closed ") + kCauses[fault.cause];
    if (fault.length) event += " length " + std::to_string(*fault.length);
    if (!fault.head.empty()) event += " [" + test::ToHex(fault.head) + "]";
    Note(event);
  }
  void OnChannelRefused() { Note("refused"); }
  void OnChannelRecv(ByteSpan packet) {
    if (release_on_packet_) channel_ = nullptr;
    Note(packet.size() > 16 ? std::to_string(packet.size()) + " bytes" : test::ToHex(packet));
  }

 protected:
  ChannelTest() { task_->Start(); }

  void Note(std::string event) {
    EXPECT_TRUE(task_->IsCurrent());
    if (event == block_on_) Block();
    events_.Add(std::move(event));
  }

  // Keeps the event in flight until Close has returned on another thread, or for long enough to tell that it will not.
  void Block() {
    entered_.set_value();
    std::unique_lock lock(close_mutex_);
    ran_past_close_ = close_returned_.wait_for(lock, 300ms, [&] { return closed_; });
  }

  // Closes the channel once the event named `event` is running.
  std::thread CloseDuring(const std::string& event) {
    block_on_ = event;
    entered_ = {};
    closed_ = ran_past_close_ = false;
    return std::thread([this, entered = entered_.get_future()] {
      if (entered.wait_for(test::kPatience) != std::future_status::ready) return;
      channel_->Close();
      const std::lock_guard lock(close_mutex_);
      closed_ = true;
      close_returned_.notify_all();
    });
  }

  void StartConnect(CScopePtr<CBIIChannel> channel, const LoopbackPeer& server) {
    channel_ = std::move(channel);
    channel_->SetSink(sink_.get());
    task_->PushTaskAndWait([&] {
      EXPECT_TRUE(channel_->Connect(kLoopbackIp, server.port()));
      EXPECT_EQ(events_.size(), 0u) << "never from inside the call";
    });
  }

  void ConnectTcp() {
    tcp_.Listen();
    StartConnect(CBITCPChannel::CreateInstance(kFraming), tcp_);
    tcp_.Accept();
    EXPECT_THAT(events_.Take(1), ElementsAre("connected"));
  }

  test::FrozenClock clock_;
  LoopbackPeer tcp_{SOCK_STREAM};
  test::Recorder<std::string> events_;
  bool release_on_packet_ = false;
  std::string block_on_;
  std::promise<void> entered_;
  std::mutex close_mutex_;  // guards the two below
  std::condition_variable close_returned_;
  bool closed_ = false;
  bool ran_past_close_ = false;
  CScopePtr<CKLTaskBase> task_ = KLTaskCreate("io");
  CScopePtr<CBIIChannel> channel_;
  CKLRefSinkPtr<CBIIChannelSinkProxy<ChannelTest>> sink_{this};
};

TEST_F(ChannelTest, TcpPacketsArriveWholeHoweverTheStreamIsCut) {
  ConnectTcp();
  const CBIBuffer stream = Hex("00000006 AABB  00000004  00000005 CC");
  for (size_t cut = 1; cut <= stream.size(); ++cut) {
    for (size_t at = 0; at < stream.size(); at += cut) {
      tcp_.Send(ByteSpan(stream).subspan(at, std::min(cut, stream.size() - at)));
      test::Settle();
    }
    EXPECT_THAT(events_.Take(3), ElementsAre("00 00 00 06 AA BB", "00 00 00 04", "00 00 00 05 CC")) << cut;
  }

  CBIBuffer large(300000);
  StoreInteger<uint32_t>(large.data(), large.size());
  tcp_.Send(large);
  tcp_.Hangup();
  EXPECT_THAT(events_.Take(2), ElementsAre("300000 bytes", "closed by peer"));
  EXPECT_FALSE(channel_->Send(stream));
}

TEST_F(ChannelTest, ARestartedTaskServesSockets) {
  task_->Stop();
  task_->Start();
  ConnectTcp();
  tcp_.Send(Hex("00000004"));
  EXPECT_THAT(events_.Take(1), ElementsAre("00 00 00 04"));
}

TEST_F(ChannelTest, AStreamThatCannotBeFramedClosesTheChannelWithWhatCameFirst) {
  const struct {
    const char* header;
    const char* event;
  } kCases[] = {
      {"FFFFFFFF", "closed cannot be framed [FF FF FF FF]"},
      {"00000003", "closed cannot be framed length 3 [00 00 00 03]"},
      {"01000001", "closed cannot be framed length 16777217 [01 00 00 01]"},
  };
  for (const auto& [header, event] : kCases) {
    ConnectTcp();
    tcp_.Send(Hex(header));
    EXPECT_THAT(events_.Take(1), ElementsAre(event)) << header;
    tcp_.Hangup();
  }
}

TEST_F(ChannelTest, APeerThatClosesOrResetsIsToldApart) {
  for (const auto& [end, event] :
       {std::pair{&LoopbackPeer::Hangup, "closed by peer"}, std::pair{&LoopbackPeer::Reset, "closed reset"}}) {
    ConnectTcp();
    tcp_.Send(Hex("00000004"));
    (tcp_.*end)();
    EXPECT_THAT(events_.Take(2), ElementsAre("00 00 00 04", event));
    test::Settle();
    EXPECT_THAT(events_.Take(), IsEmpty());
  }
}

TEST_F(ChannelTest, ReleasedInsideAnEventItClosesAndRaisesNoMore) {
  release_on_packet_ = true;
  ConnectTcp();
  task_->PushTaskAndWait([&] { tcp_.Send(Hex("00000004 00000004")); });
  EXPECT_THAT(tcp_.Receive(), IsEmpty());
  test::Settle();
  EXPECT_THAT(events_.Take(), ElementsAre("00 00 00 04"));
}

// Whatever the event, a Close on another thread returns only once the event has, and no event comes after it.
TEST_F(ChannelTest, CloseOnAnotherThreadWaitsForTheEventInFlight) {
  LoopbackPeer udp(SOCK_DGRAM);
  const auto connect_udp = [&] {
    StartConnect(CBIUDPChannel::CreateInstance(), udp);
    EXPECT_THAT(events_.Take(1), ElementsAre("connected"));
    EXPECT_TRUE(channel_->Send(Hex("00")));
    EXPECT_EQ(udp.Receive(), Hex("00"));
  };
  const struct {
    const char* event;
    std::function<void()> connect;
    std::function<void()> cause;
  } kCases[] = {
      {"connected", [] {}, [&] { StartConnect(CBIUDPChannel::CreateInstance(), udp); }},
      {"01", connect_udp,
       [&] {
         udp.Send(Hex("01"));
         udp.Send(Hex("02"));
       }},
      {"00 00 00 04", [&] { ConnectTcp(); }, [&] { tcp_.Send(Hex("00000004 00000004")); }},
      {"closed cannot be framed [FF FF FF FF]", [&] { ConnectTcp(); }, [&] { tcp_.Send(Hex("FFFFFFFF")); }},
  };
  for (const auto& [event, connect, cause] : kCases) {
    connect();
    std::thread closer = CloseDuring(event);
    cause();
    closer.join();
    block_on_.clear();
    EXPECT_FALSE(ran_past_close_) << event;
    test::Settle();
    EXPECT_THAT(events_.Take(), ElementsAre(event));
    tcp_.Hangup();
  }
}

// What must not be done, since Close would wait for ever (the header says why):
//   channel A on task 1, B on task 2   A's event closes B while B's event closes A
//   channel A on task 1, B on task 2   A's event closes B while B's event runs a call on task 1 and waits for it
// What may be done instead: channels on one task close and release each other from their events.
TEST_F(ChannelTest, ChannelsOnOneTaskCloseEachOtherFromTheirEvents) {
  struct Peer {
    void OnChannelConnect(bool) {}
    void OnChannelSendTimeout(uint32_t) {}
    void OnChannelClose(const ChannelFault&) {}
    void OnChannelRefused() {}
    void OnChannelRecv(ByteSpan packet) {
      received.Add(test::ToHex(packet));
      if (other) std::exchange(*other, nullptr)->Close();
    }
    CScopePtr<CBIIChannel>* other = nullptr;
    test::Recorder<std::string> received;
  };
  LoopbackPeer server_a(SOCK_DGRAM), server_b(SOCK_DGRAM);
  Peer a, b;
  const CKLRefSinkPtr<CBIIChannelSinkProxy<Peer>> sink_a{&a}, sink_b{&b};
  CScopePtr<CBIIChannel> channel_a = CBIUDPChannel::CreateInstance(), channel_b = CBIUDPChannel::CreateInstance();
  a.other = &channel_b;
  b.other = &channel_a;
  channel_a->SetSink(sink_a.get());
  channel_b->SetSink(sink_b.get());
  task_->PushTaskAndWait([&] {
    EXPECT_TRUE(channel_a->Connect(kLoopbackIp, server_a.port()));
    EXPECT_TRUE(channel_b->Connect(kLoopbackIp, server_b.port()));
  });
  test::Settle();
  for (const auto& [channel, server] : {std::pair{&channel_a, &server_a}, std::pair{&channel_b, &server_b}}) {
    EXPECT_TRUE((*channel)->Send(Hex("00")));
    EXPECT_EQ(server->Receive(), Hex("00"));
  }

  task_->PushTaskAndWait([&] {
    server_b.Send(Hex("02"));
    server_a.Send(Hex("01"));
  });
  ASSERT_TRUE(test::WaitUntil([&] { return a.received.size() + b.received.size() > 0; }));
  test::Settle();
  // Whichever came first closed the other, which raised nothing more.
  EXPECT_EQ(a.received.size() + b.received.size(), 1u);
  EXPECT_NE(channel_a == nullptr, channel_b == nullptr);
}

TEST_F(ChannelTest, ASlowPeerGetsWholePacketsInOrderUpToTheBacklog) {
  ConnectTcp();
  CBIBuffer sent;
  for (uint8_t n = 0;; ++n) {
    const CBIBuffer head(7, n), body(30000, ~n);
    if (!channel_->Send({head, body})) break;
    for (const CBIBuffer* piece : {&head, &body}) sent.insert(sent.end(), piece->begin(), piece->end());
    ASSERT_LT(sent.size(), 64u << 20);
  }
  CBIBuffer received;
  while (received.size() < sent.size()) {
    const CBIBuffer more = tcp_.Receive();
    ASSERT_FALSE(more.empty());
    received.insert(received.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(received == sent);
}

TEST_F(ChannelTest, ConnectFailsWhenRefusedOrAfterFiveSecondsOfSilence) {
  StartConnect(CBITCPChannel::CreateInstance(kFraming), tcp_);
  EXPECT_THAT(events_.Take(1), ElementsAre("failed"));
  EXPECT_EQ(channel_->GetConnectError(), ECONNREFUSED);

  // The first connection fills the accept queue, so the kernel ignores the second.
  tcp_.Listen(0);
  StartConnect(CBITCPChannel::CreateInstance(kFraming), tcp_);
  EXPECT_THAT(events_.Take(1), ElementsAre("connected"));
  const auto first = channel_;
  StartConnect(CBITCPChannel::CreateInstance(kFraming), tcp_);
  test::Elapse(4900ms);
  EXPECT_THAT(events_.Take(), IsEmpty());
  test::Elapse(100ms);
  EXPECT_THAT(events_.Take(), ElementsAre("failed"));
  EXPECT_EQ(channel_->GetConnectError(), 0);  // nobody said why
}

// The first socket on a task makes its poller, which takes descriptors of its own; later ones need one each.
TEST_F(ChannelTest, AConnectWithoutDescriptorsFailsAndSaysWhy) {
  if (test::kWhyDescriptorsLast) GTEST_SKIP() << test::kWhyDescriptorsLast;
  tcp_.Listen();
  for (const char* what : {"the poller", "the socket"}) {
    {
      const test::DescriptorsUsedUp used_up;
      StartConnect(CBITCPChannel::CreateInstance(kFraming), tcp_);
      EXPECT_THAT(events_.Take(1), ElementsAre("failed")) << what;
      EXPECT_EQ(channel_->GetConnectError(), EMFILE) << what;
    }
    StartConnect(CBITCPChannel::CreateInstance(kFraming), tcp_);
    tcp_.Accept();
    EXPECT_THAT(events_.Take(1), ElementsAre("connected")) << what;
    EXPECT_EQ(channel_->GetConnectError(), 0);
    channel_->Close();
    tcp_.Hangup();
  }
}

TEST_F(ChannelTest, ResendsOnScheduleAndGivesUpOneIntervalAfterTheLast) {
  LoopbackPeer udp(SOCK_DGRAM);
  StartConnect(CBIUDPChannel::CreateInstance(), udp);
  EXPECT_THAT(events_.Take(1), ElementsAre("connected"));

  EXPECT_EQ(channel_->SendRepeatedly(Hex("01"), 10, 1s), 1u);
  for (int send = 1; send <= 10; ++send) {
    EXPECT_EQ(udp.Receive(), Hex("01"));
    test::Elapse(900ms);
    EXPECT_THAT(udp.Receive(0ms), IsEmpty());
    EXPECT_THAT(events_.Take(), IsEmpty());
    test::Elapse(100ms);
  }
  EXPECT_THAT(events_.Take(), ElementsAre("gave up 1"));

  channel_->StopResend(channel_->SendRepeatedly(Hex("02"), 2, 1s));
  EXPECT_EQ(udp.Receive(), Hex("02"));
  test::Elapse(3s);
  EXPECT_THAT(udp.Receive(0ms), IsEmpty());
  udp.Send(Hex("03"));
  EXPECT_THAT(events_.Take(1), ElementsAre("03"));
}

// A socket bound to a loopback port; 0 for a free one.
int BoundUdpSocket(uint16_t port, sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  address = {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(kLoopbackIp)}};
  socklen_t size = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  return fd;
}

// A burst is read to its end, in order, and in one turn when it waits; neither an empty datagram nor the refusal of an
// earlier send stops the reading. The first refusal is told once.
TEST_F(ChannelTest, UdpReadsOnPastEmptyDatagramsAndRefusals) {
  sockaddr_in server{};
  int fd = BoundUdpSocket(0, server);
  channel_ = CBIUDPChannel::CreateInstance();
  channel_->SetSink(sink_.get());
  task_->PushTaskAndWait([&] { EXPECT_TRUE(channel_->Connect(kLoopbackIp, ntohs(server.sin_port))); });
  EXPECT_THAT(events_.Take(1), ElementsAre("connected"));

  EXPECT_TRUE(channel_->Send({Hex("01")}));
  std::array<uint8_t, 16> received{};
  sockaddr_in client{};
  socklen_t size = sizeof client;
  ASSERT_EQ(recvfrom(fd, received.data(), received.size(), 0, reinterpret_cast<sockaddr*>(&client), &size), 1);
  const auto send = [&](ByteSpan bytes) {
    ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof client),
              std::ssize(bytes));
  };
  send({});
  std::vector<std::string> sent;
  for (int i = 0; i < 200; ++i) {
    sent.push_back(test::ToHex(std::vector<uint8_t>{static_cast<uint8_t>(i)}));
    send(Hex(sent.back()));
  }
  EXPECT_EQ(events_.Take(sent.size()), sent);

  // Datagrams that wait together are read in one turn of the task, before a call that was posted meanwhile.
  sent.resize(20);
  task_->PushTaskAndWait([&] {
    for (const std::string& datagram : sent) send(Hex(datagram));
    task_->PushTask([&] { Note("call"); });
  });
  sent.push_back("call");
  EXPECT_EQ(events_.Take(sent.size()), sent);

  close(fd);
  EXPECT_TRUE(channel_->Send({Hex("02")}));  // refused: nobody is on the port
  EXPECT_THAT(events_.Take(1), ElementsAre("refused"));
  for (int i = 0; i < 3; ++i) {
    channel_->Send({Hex("02")});
    test::Settle();
  }
  fd = BoundUdpSocket(ntohs(server.sin_port), server);
  send(Hex("03"));
  EXPECT_THAT(events_.Take(1), ElementsAre("03"));
  test::Settle();
  EXPECT_THAT(events_.Take(), IsEmpty());
  close(fd);
}

}  // namespace
}  // namespace veltro
