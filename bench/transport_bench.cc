// What the transport costs on top of its system calls: the processor time of sending 1200-byte blocks through
// SendStreamData and receiving them up to the sink, against a bare socket exchanging the same datagrams.
//
// A server thread on loopback sends every block back, and acknowledges it in datagram framing. Its time is left out, as
// is that of the pauses which pace the blocks like video: in bursts, one per frame. The allocations of each side are
// counted too, the server's left out.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "bench/measure.h"
#include "keel/net.h"
#include "zorsdk/transport/cs_processor.h"
#include "zorsdk/transport/framing.h"
#include "zorsdk/transport/packet_coder.h"

namespace veltro::bench {
namespace {

enum Framing { kPlain, kDatagram };

constexpr size_t kBlockSize = 1200;
constexpr int kBurst = 10;
constexpr int kBlocks = 5000;
constexpr auto kPause = 1ms;
constexpr uint8_t kKind = 2;
constexpr uint16_t kDataOut = UdtSubCmd(kUdtDataOut, UdtWidth::k64);

using Datagram = std::array<uint8_t, 2048>;

std::atomic<uint64_t> allocations = 0;
// One flag per thread, true from the start, so a thread is counted unless it opts out, as the
// server's does.
thread_local bool allocations_counted = true;

// Polls for about a second at most and returns either way. It does not tell whether the condition
// came true, so a caller that depends on it must look again.
template <class Condition>
void AwaitBriefly(Condition condition) {
  for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
}

sockaddr* AsAddress(sockaddr_in& address) { return reinterpret_cast<sockaddr*>(&address); }

class EchoServer {
 public:
  EchoServer() {
    socklen_t size = sizeof address_;
    // The port is left at 0, so the system picks a free one. getsockname then writes it into
    // address_, where the clients get it. Both come before the thread starts, so that it serves a
    // bound socket.
    bind(socket_, AsAddress(address_), size);
    getsockname(socket_, AsAddress(address_), &size);
    thread_ = std::thread([this] { Serve(); });
    pthread_getcpuclockid(thread_.native_handle(), &clock_);
  }

  ~EchoServer() {
    // The shutdown ends the blocking recvfrom and with it the loop in Serve; without it the join
    // would wait forever. The socket is closed last, when no thread uses it.
    shutdown(socket_, SHUT_RDWR);
    thread_.join();
    close(socket_);
  }

  sockaddr_in address() const { return address_; }
  Seconds cpu_time() const { return ProcessorTime(clock_); }

 private:
  static constexpr size_t kSubCommandAt = 7;

  void Serve() {
    allocations_counted = false;
    Datagram packet;
    sockaddr_in client{};
    socklen_t size = sizeof client;
    for (ssize_t length; (length = recvfrom(socket_, packet.data(), packet.size(), 0, AsAddress(client), &size)) > 0;) {
      const auto [seq, sub_cmd] = *DecodeHead(packet);
      if (sub_cmd != kStreamOut && sub_cmd != kDataOut) continue;
      if (sub_cmd == kDataOut) {
        // The acknowledgement names the block by its sequence number, stored from byte 4 on.
        uint8_t body[] = {0, 1, 0, 1, 0, 0, 0, 0};
        StoreInteger(&body[4], seq);
        CBIPack ack;
        EncodeUdtPacket(UdtWidth::k64, {{.wSubCmd = UdtSubCmd(kUdtDataOutAck, UdtWidth::k64), .body = body}}, ack);
        sendto(socket_, ack.bytes().data(), ack.bytes().size(), 0, AsAddress(client), size);
      }
      // The block is turned round in place: only the sub-command changes, so the echo keeps its
      // length, its sequence number and its payload.
      StoreInteger(&packet[kSubCommandAt], sub_cmd == kDataOut ? UdtSubCmd(kUdtDataIn, UdtWidth::k64) : kStreamIn);
      sendto(socket_, packet.data(), length, 0, AsAddress(client), size);
    }
  }

  const int socket_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address_{.sin_family = AF_INET, .sin_addr = {htonl(kLoopbackIp)}};
  std::thread thread_;
  clockid_t clock_{};
};

// Sends one ready-made packet over and over, and counts the blocks that an epoll thread reads.
class BareClient {
 public:
  BareClient(sockaddr_in server, Framing framing) {
    // The coder is needed only here. The packet is encoded once, so that Send costs a system call
    // and no framing.
    const auto coder = MakeRef<CPacketCoder>(MakeRef<tagRoomInfo>());
    const CBIBuffer block(kBlockSize);
    framing == kPlain ? coder->EncodeStream(1, block, packet_)
                      : coder->EncodeUdtRaw(UdtWidth::k64, kDataOut, 1, block, packet_, kKind, 1);
    connect(socket_, AsAddress(server), sizeof server);
    klsocket_setrecvbufsize(socket_, 128 << 10);
    epoll_event event{.events = EPOLLIN};
    epoll_ctl(epoll_, EPOLL_CTL_ADD, socket_, &event);
    thread_ = std::jthread([this](const std::stop_token& stop) { Receive(stop); });
  }

  ~BareClient() {
    // epoll_wait has no timeout and would not notice the stop request alone. The shutdown makes
    // the socket ready, and the loop then sees the request. The descriptors are closed after the
    // join, because the thread uses both.
    thread_.request_stop();
    shutdown(socket_, SHUT_RDWR);
    thread_.join();
    close(epoll_);
    close(socket_);
  }

  void Send() { send(socket_, packet_.bytes().data(), packet_.bytes().size(), 0); }
  int received() const { return received_; }

 private:
  void Receive(const std::stop_token& stop) {
    Datagram packet;
    for (epoll_event event; !stop.stop_requested() && epoll_wait(epoll_, &event, 1, -1) >= 0;) {
      // Reads until the non-blocking socket is empty, so one wake-up can serve a whole burst.
      for (ssize_t length; (length = recv(socket_, packet.data(), packet.size(), 0)) > 0;) {
        // A packet with a block in it is longer than the block, because of its framing. The
        // acknowledgements, which are shorter, are read but not counted.
        if (static_cast<size_t>(length) > kBlockSize) ++received_;
      }
    }
  }

  const int socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  const int epoll_ = epoll_create1(0);
  CBIPack packet_;
  std::atomic<int> received_ = 0;
  std::jthread thread_;
};

class TransportClient {
 public:
  TransportClient(sockaddr_in server, Framing framing) {
    processor_->Create({kLoopbackIp, ntohs(server.sin_port)}, sink_);
    processor_->SetPacketCoder(MakeRef<CPacketCoder>(MakeRef<tagRoomInfo>()));
    processor_->Connect();
    // Construction waits here, so that the blocks are sent over a connection already made.
    AwaitBriefly([this] { return processor_->GetCsState() == kCsConnected; });
    if (framing == kPlain) return;

    // A block of another kind brings the receiver into being, so that its two seconds of delay can be shortened.
    processor_->EnableUdt(true);
    processor_->EnableUdtSend(true);
    processor_->SendStreamData(block_, kKind + 1);
    AwaitBriefly([this] { return processor_->HasUdtRecv(); });
    processor_->SetUdtParams(std::nullopt, tagUdtRecvParams{.wInitialMargin = 100});
  }

  ~TransportClient() { processor_->Destroy(); }

  void Send() { processor_->SendStreamData(block_, kKind); }
  int received() const { return sink_->received; }

 private:
  struct CountingSink final : IZorCsSink {
    void CsSink_OnStateChanged(CsState, CsState) override {}
    void CsSink_OnRecvScPush(const tagScPushPacketRecv&) override {}
    void CsSink_OnRecvPBScPush(const tagPBCmdPacket&) override {}
    void CsSink_OnRecvStream(const tagStreamPacket&) override { ++received; }

    std::atomic<int> received = 0;
  };

  const CBIBuffer block_ = CBIBuffer(kBlockSize);
  const CScopePtr<CountingSink> sink_ = MakeRef<CountingSink>();
  const CScopePtr<ICoreCsProcessor> processor_ = CreateCsProcessor();
};

struct Totals {
  // Divides by the blocks that came back, not by those sent, so losses raise the cost: 10 ms is 2
  // us a block for 5000 blocks, and 2.5 us for 4000.
  Seconds PerBlock() const { return cpu_time / blocks; }
  double MicrosecondsPerBlock() const { return std::chrono::duration<double, std::micro>(PerBlock()).count(); }

  // Here allocations is the member below, which hides the global counter of the same name.
  double AllocationsPerBlock() const { return static_cast<double>(allocations) / blocks; }

  Totals& operator+=(const Totals& other) {
    cpu_time += other.cpu_time;
    allocations += other.allocations;
    blocks += other.blocks;
    return *this;
  }

  Seconds cpu_time{};
  uint64_t allocations = 0;
  int blocks = 0;  // that came back
};

template <class Client>
void Exchange(const EchoServer& server, Framing framing, Totals& totals) {
  // Built before the first reading and destroyed after the last, so that neither connecting nor
  // closing is in the totals.
  Client client(server.address(), framing);
  // What is left of the process's time without this thread's and the server's: that of the
  // client's own threads. This thread's share is added apart, around the sends alone, which keeps
  // the pauses and the polling out.
  const auto receiving_time = [&] {
    return ProcessorTime(CLOCK_PROCESS_CPUTIME_ID) - ProcessorTime(CLOCK_THREAD_CPUTIME_ID) - server.cpu_time();
  };

  totals.cpu_time -= receiving_time();
  // Subtracting now and adding at the end leaves the difference. The count is unsigned and may
  // wrap in between, which does no harm: 0 - 700 + 5700 is 5000 again.
  totals.allocations -= allocations;
  // 5000 blocks in bursts of 10 make 500 bursts, so the pauses alone take at least half a second.
  for (int sent = 0; sent < kBlocks; sent += kBurst) {
    totals.cpu_time -= ProcessorTime(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kBurst; ++i) client.Send();
    totals.cpu_time += ProcessorTime(CLOCK_THREAD_CPUTIME_ID);
    std::this_thread::sleep_for(kPause);
  }
  // The last echoes are still on their way when the sending ends. A lost block only makes this
  // wait run out.
  AwaitBriefly([&] { return client.received() >= kBlocks; });
  totals.allocations += allocations;
  totals.cpu_time += receiving_time();
  totals.blocks += client.received();
}

// The two take turns, so that a busy machine weighs on both. The ratio is the median of the rounds', each a turn of
// each; the times and allocations are those of all the rounds.
void StreamCost(benchmark::State& state, Framing framing, double bar) {
  const EchoServer server;
  Totals bare;
  Totals transport;
  Ratios ratios;
  for (auto _ : state) {
    Totals bare_round;
    Totals transport_round;
    Exchange<BareClient>(server, framing, bare_round);
    Exchange<TransportClient>(server, framing, transport_round);
    // A round of 3 us against 2.5 us adds 1.2. With five rounds the median is the third smallest
    // ratio, and the quartiles are the second and the fourth.
    ratios.Add(transport_round.PerBlock(), bare_round.PerBlock());
    bare += bare_round;
    transport += transport_round;
  }
  state.counters["bare_us"] = bare.MicrosecondsPerBlock();
  state.counters["transport_us"] = transport.MicrosecondsPerBlock();
  state.counters["bare_allocs"] = bare.AllocationsPerBlock();
  state.counters["transport_allocs"] = transport.AllocationsPerBlock();
  Judge(state, {ratios.Report(state, "ratio", bar)});
  // The share of the sent blocks that came back: 25000 / 5000 / 5 rounds = 1 when none is lost.
  state.counters["delivered"] = static_cast<double>(transport.blocks) / kBlocks / state.iterations();
}

BENCHMARK_CAPTURE(StreamCost, plain, kPlain, 1.3)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamCost, datagram, kDatagram, 1.6)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltro::bench

// Counts every allocation made through new.
void* operator new(size_t size) {
  // Relaxed order is enough, because the counter guards no other data. Nothing here may allocate
  // through new, or it would call itself.
  if (veltro::bench::allocations_counted) veltro::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may return null for a size of 0, which would pass for a failure, while new must return
  // a real pointer. Hence the one byte.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// The memory comes from malloc above, so both forms must give it back with free. The two operators
// have to be replaced together.
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) { return veltro::bench::RunBenchmarks(argc, argv); }
