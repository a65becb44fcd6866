// A room server that changes its member list, or pushes anything else, faster than the host takes its events.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "avox/block.h"
#include "os/main_queue.h"
#include "service/room/bodies.h"
#include "tests/support/bytes.h"
#include "tests/support/captured_log.h"
#include "tests/zorsdk/session/session_fixture.h"

namespace veltro::test {
namespace {

constexpr uint64_t kFirstResident = 1000;
constexpr uint64_t kFirstVisitor = 1'000'000;
constexpr size_t kResidents = 300;
constexpr size_t kVisitors = 200;
constexpr uint64_t kLastVisitor = 999'999;
constexpr auto kFlood = 3s;

// What a host that is slow, but not stuck, may be left with: a few calls on its queue and a few copies of the room.
constexpr size_t kQueueBound = 64;
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer holds what is freed, up to 256 MiB, before it hands it out again.
constexpr size_t kQuarantine = size_t{256} << 20;
#else
constexpr size_t kQuarantine = 0;
#endif
constexpr size_t kMemoryBound = (size_t{96} << 20) + kQuarantine;
// A flood that grows memory past this has failed already; it stops there, to spare the machine. It counts from where
// the flood began, so that what earlier floods in the process left does not stop the next one before it starts.
constexpr size_t kMemoryGuard = size_t{1} << 30;
constexpr size_t kUnsentBound = size_t{1} << 20;
// Of a flood that one batch held: each visitor's coming and going and the order, in runs that the other kinds part.
constexpr size_t kToldBound = 2 * kVisitors + 64;

size_t ResidentBytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  long pages = 0;
  long resident = 0;
  if (statm && fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  if (statm) fclose(statm);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct Watched {
  size_t longest_queue = 0;
  size_t memory_grown = 0;
};

// The longest that the main thread's queue grew, and the most that memory grew, while a flood goes on.
Watched WatchTheFlood() {
  const size_t memory_before = ResidentBytes();
  Watched watched;
  for (auto end = std::chrono::steady_clock::now() + kFlood; std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(50ms);
    watched.longest_queue = std::max(watched.longest_queue, os::MainQueue::GetInstance().size());
    const size_t memory = ResidentBytes();
    if (memory > memory_before) watched.memory_grown = std::max(watched.memory_grown, memory - memory_before);
  }
  return watched;
}

// The members the client has been told of, from its joins and leaves.
struct Roster {
  explicit Roster(Client& client) {
    client.on_line = [this](const std::string& line) {
      uint64_t uin = 0;
      if (sscanf(line.c_str(), "joined %lu", &uin) == 1) members.insert(uin);
      if (sscanf(line.c_str(), "left %lu", &uin) == 1) members.erase(uin);
      ++events;
    };
  }
  std::set<uint64_t> members;
  size_t events = 0;
};

struct MemberFlood : SessionTest {
  std::set<uint64_t> ServersMembers() {
    const std::vector<uint64_t> uins = server.Members(kRoom);
    return {uins.begin(), uins.end()};
  }
};

uint64_t Visitor(uint64_t turn) { return kFirstVisitor + turn * 7 % kVisitors; }

// Visitors come and go, one change a push, while the main thread runs nothing. What waits for it stays bounded, and
// once the room is quiet the client catches up and sees the room as it is.
TEST_F(MemberFlood, TheQueueAndTheMemoryStayBoundedAndTheClientCatchesUp) {
  for (uint64_t uin = kFirstResident; uin < kFirstResident + kResidents; ++uin) server.AddMember(kRoom, uin);
  Roster roster(client);
  Enter();
  ASSERT_TRUE(WaitUntil([&] { return roster.members == ServersMembers(); }));

  std::atomic<bool> flooding = true;
  std::atomic<uint64_t> changes = 0;
  std::thread flood([&] {
    std::set<uint64_t> present;
    for (uint64_t turn = 0; flooding; ++turn, ++changes) {
      const uint64_t visitor = Visitor(turn);
      if (present.erase(visitor)) {
        server.RemoveMember(kRoom, visitor);
      } else {
        present.insert(visitor);
        server.AddMember(kRoom, visitor);
      }
    }
  });

  const auto [longest_queue, memory_grown] = WatchTheFlood();
  flooding = false;
  flood.join();

  // Changes arrive in order, so once the last has been heard of, so have all.
  const auto quiet = std::chrono::steady_clock::now();
  server.AddMember(kRoom, kLastVisitor);
  EXPECT_TRUE(WaitUntil([&] { return roster.members.contains(kLastVisitor); }, 60s));
  EXPECT_TRUE(roster.members == ServersMembers());
  const auto caught_up = std::chrono::steady_clock::now() - quiet;
  EXPECT_EQ(roster.members.size(), ServersMembers().size());

  printf("%zu changes, %zu calls waiting at most, %zu MiB more, caught up in %lld ms\n", size_t{changes}, longest_queue,
         memory_grown >> 20,
         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(caught_up).count()));
  EXPECT_LE(longest_queue, kQueueBound) << changes << " changes";
  EXPECT_LE(memory_grown, kMemoryBound) << changes << " changes";
}

// One kind of push, sent again and again with what `turn` makes of it.
struct PushKind {
  const char* name;
  void (*push)(service::RoomServer& server, uint32_t turn);
  // What the client is told of the push of that turn; nothing for a kind that it is not told of.
  std::string (*told)(uint32_t turn);
  bool each_counts = false;  // so a flood of them drops some
  bool speaking_check = false;
};

// The last push of a flood, which nothing before it resembles.
constexpr uint32_t kLastTurn = 0xFFFFFF;

// Each names one resident as the room's only sender, the last resident only in the last push.
void PushVideoState(service::RoomServer& server, uint32_t turn) {
  static const std::vector<service::Member> residents = [] {
    std::vector<service::Member> members(kResidents);
    for (size_t index = 0; index < kResidents; ++index) members[index].uin = kFirstResident + index;
    return members;
  }();
  const service::Member* sender = &residents[turn == kLastTurn ? kResidents - 1 : turn % (kResidents - 1)];
  server.Push(kSelf, cmd::kVideoStatePush, service::VideoState({&sender, 1}));
}

std::string ToldVideoState(uint32_t turn) {
  return turn == kLastTurn ? Line("video", kFirstResident + kResidents - 1) : "";
}

// The client answers one that has a body, so each of these reaches it and comes back.
constexpr uint16_t kUnknownPush = 0x500;
constexpr uint16_t kLastUnknownPush = 0x5FF;
void PushUnknown(service::RoomServer& server, uint32_t turn, size_t size) {
  if (turn == kLastTurn) {
    server.Push(kSelf, kLastUnknownPush);
  } else {
    server.Push(kSelf, kUnknownPush, std::vector<uint8_t>(size, static_cast<uint8_t>(turn)));
  }
}
std::string ToldUnknown(uint32_t turn) { return turn == kLastTurn ? Line("push", kLastUnknownPush, 0) : ""; }

// Fewer than the engine keeps apart, so that each is heard.
constexpr uint64_t kSpeakers = 48;

// One block that says there is sound, relayed from one resident after another: each starts to speak, and soon falls
// silent, again and again. The last resident speaks only in the last push.
void PushSpeech(service::RoomServer& server, uint32_t turn) {
  const uint64_t speaker = turn == kLastTurn ? kSpeakers : turn % kSpeakers;
  std::vector<uint8_t> block;
  const CBIBuffer frame = Hex("F8 FF FE");
  avox::WriteBlock({{.source = 1,
                     .kind = 1,
                     .codec = avox::kBlockCodecOpus,
                     .marked = true,
                     .sequence = static_cast<uint16_t>(turn / kSpeakers + 1)},
                    frame},
                   block);
  server.SendMedia(kRoom, kFirstResident + speaker, block);
}

std::string ToldSpeech(uint32_t turn) { return turn == kLastTurn ? Line("speaks", kFirstResident + kSpeakers) : ""; }

const PushKind kKinds[] = {
    {"VideoState", PushVideoState, ToldVideoState},
    {"SmallUnknownPush", [](service::RoomServer& server, uint32_t turn) { PushUnknown(server, turn, 1); }, ToldUnknown,
     true},
    {"LargeUnknownPush", [](service::RoomServer& server, uint32_t turn) { PushUnknown(server, turn, 60'000); },
     ToldUnknown, true},
    {"Privilege", [](service::RoomServer& server, uint32_t turn) { server.ChangePrivilege(kSelf, 2, turn); },
     [](uint32_t turn) { return Line("privilege", 2, turn); }},
    {"Redirect", [](service::RoomServer& server, uint32_t turn) { server.OrderRedirect(kSelf, turn); },
     [](uint32_t turn) { return Line("redirect", turn); }},
    // The engine takes these on its own thread.
    {"Quality",
     [](service::RoomServer& server, uint32_t) {
       server.Push(kSelf, cmd::kQualityPush, Hex("0002  0003 0004 00000800  0007 0002 0002  00000000"));
     },
     [](uint32_t) { return std::string(); }},
    {.name = "Speech", .push = PushSpeech, .told = ToldSpeech, .speaking_check = true},
};

struct FloodCase {
  const PushKind& kind;
  bool with_members;  // each push follows a member change

  friend void PrintTo(const FloodCase& row, std::ostream* out) {
    *out << row.kind.name << (row.with_members ? "BetweenMemberChanges" : "");
  }
};

// Sends a row's pushes from a thread of its own, for as long as it runs.
class Flood {
 public:
  Flood(service::RoomServer& server, const FloodCase& row) : server_(server), row_(row) {}
  ~Flood() { Stop(); }

  void Start() {
    flooding_ = true;
    thread_ = std::thread([this, guard = ResidentBytes() + kMemoryGuard] {
      for (; flooding_ && (turns_ % 256 != 0 || ResidentBytes() < guard); ++turns_) {
        const uint64_t turn = turns_;
        // As fast as the connection takes them, and no faster, lest the server drop some.
        while (turn % 8 == 0 && flooding_ && server_.Unsent(kSelf) > kUnsentBound) std::this_thread::sleep_for(1ms);
        if (!row_.with_members) {
          row_.kind.push(server_, static_cast<uint32_t>(turn));
        } else if (turn % 2) {
          row_.kind.push(server_, static_cast<uint32_t>(turn / 2));
        } else if (const uint64_t visitor = Visitor(turn / 2); present_.erase(visitor)) {
          server_.RemoveMember(kRoom, visitor);
        } else {
          present_.insert(visitor);
          server_.AddMember(kRoom, visitor);
        }
      }
    });
  }

  void Stop() {
    flooding_ = false;
    if (thread_.joinable()) thread_.join();
  }

  uint64_t turns() const { return turns_; }

 private:
  service::RoomServer& server_;
  const FloodCase row_;
  std::atomic<bool> flooding_ = false;
  std::atomic<uint64_t> turns_ = 0;
  std::set<uint64_t> present_;
  std::thread thread_;
};

// The journal of the server would keep the pushes' answers.
struct PushFlood : SessionTest, testing::WithParamInterface<FloodCase> {
  PushFlood() : SessionTest({.record = false}) {}

  std::set<uint64_t> ServersMembers() {
    const std::vector<uint64_t> uins = server.Members(kRoom);
    return {uins.begin(), uins.end()};
  }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

long long Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// The server pushes while the main thread runs nothing; what waits for it stays bounded, and once the room is quiet the
// client catches up with the server. Then the client leaves in the middle of a flood, and hears that it has left in
// time.
TEST_P(PushFlood, WhatWaitsForTheMainThreadStaysBoundedAndTheLeaveIsOnTime) {
  const FloodCase& row = GetParam();
  const CapturedLog log;
  for (uint64_t uin = kFirstResident; uin < kFirstResident + kResidents; ++uin) server.AddMember(kRoom, uin);
  Roster roster(client);
  Enter();
  ASSERT_TRUE(WaitUntil([&] { return roster.members == ServersMembers(); }));
  if (row.kind.speaking_check) audio()->SetSpeakingCheckInterval(10, 1);

  Flood flood(server, row);
  const size_t told_before = roster.events;
  flood.Start();
  const auto [longest_queue, memory_grown] = WatchTheFlood();
  flood.Stop();
  const uint64_t pushes = flood.turns();
  EXPECT_GT(pushes, 0u) << "nothing was pushed";
  // What waited for the main thread, once. Pushes still on their way come after, to a main thread that takes them.
  os::MainQueue::GetInstance().RunPending(0ms);
  const size_t told = roster.events - told_before;
  // What it missed of them was said once.
  EXPECT_EQ(Count(log.Read(), "were dropped"), row.kind.each_counts ? 1u : 0u);

  // The batch is told in order, so once the last change has been heard of, so has all before it.
  const auto quiet = std::chrono::steady_clock::now();
  server.AddMember(kRoom, kLastVisitor);
  EXPECT_TRUE(WaitUntil([&] { return roster.members.contains(kLastVisitor); }, 60s));
  EXPECT_TRUE(roster.members == ServersMembers());
  const auto caught_up = std::chrono::steady_clock::now() - quiet;
  // What the host heard of the flood's pushes came before.
  client.lines.clear();
  row.kind.push(server, kLastTurn);
  if (const std::string last = row.kind.told(kLastTurn); !last.empty()) {
    EXPECT_TRUE(client.Hears(last));
  }

  flood.Start();
  std::this_thread::sleep_for(1s);
  const auto asked = std::chrono::steady_clock::now();
  session->Close(0, client.quit);
  EXPECT_TRUE(WaitUntil([&] { return client.HasHeard("quit 0"); }, 60s));
  const auto left = std::chrono::steady_clock::now() - asked;
  flood.Stop();

  printf(
      "%llu pushes, %zu calls waiting at most, %zu MiB more, %zu events told, caught up in %lld ms, left in %lld ms\n",
      static_cast<unsigned long long>(pushes), longest_queue, memory_grown >> 20, told, Milliseconds(caught_up),
      Milliseconds(left));
  EXPECT_LE(longest_queue, kQueueBound) << pushes << " pushes";
  EXPECT_LE(memory_grown, kMemoryBound) << pushes << " pushes";
  EXPECT_LE(told, kToldBound) << pushes << " pushes";
  EXPECT_LE(left, 5s);
}

std::vector<FloodCase> FloodCases() {
  std::vector<FloodCase> rows;
  for (const PushKind& kind : kKinds) {
    rows.push_back({kind, false});
    rows.push_back({kind, true});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(EachKind, PushFlood, testing::ValuesIn(FloodCases()),
                         [](const testing::TestParamInfo<FloodCase>& info) {
                           return std::string(info.param.kind.name) +
                                  (info.param.with_members ? "BetweenMemberChanges" : "");
                         });

}  // namespace
}  // namespace veltro::test

namespace veltro::test {
namespace {

// A main thread that is busy, not held: it takes what waits ten times a second while unknown pushes flood in.
TEST_F(PushFlood, WhatIsDroppedIsSaidOnceWithABusyMainThread) {
  const CapturedLog log;
  for (uint64_t uin = kFirstResident; uin < kFirstResident + kResidents; ++uin) server.AddMember(kRoom, uin);
  Roster roster(client);
  Enter();
  ASSERT_TRUE(WaitUntil([&] { return roster.members == ServersMembers(); }));
  Flood flood(server, {kKinds[1], false});
  flood.Start();
  for (auto end = std::chrono::steady_clock::now() + kFlood; std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    os::MainQueue::GetInstance().RunPending(0ms);
  }
  flood.Stop();
  EXPECT_GT(flood.turns(), 0u) << "nothing was pushed";
  os::MainQueue::GetInstance().RunPending(0ms);
  const size_t lines = Count(log.Read(), "were dropped");
  printf("%llu pushes, %zu lines on what was dropped\n", static_cast<unsigned long long>(flood.turns()), lines);
  EXPECT_LE(lines, 1u);
}

}  // namespace
}  // namespace veltro::test
