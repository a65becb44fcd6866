// A room server that changes its member list faster than the host takes its events.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "os/main_queue.h"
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
constexpr size_t kMemoryBound = size_t{96} << 20;

size_t ResidentBytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  long pages = 0;
  long resident = 0;
  if (statm && fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  if (statm) fclose(statm);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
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
      const uint64_t visitor = kFirstVisitor + turn * 7 % kVisitors;
      if (present.erase(visitor)) {
        server.RemoveMember(kRoom, visitor);
      } else {
        present.insert(visitor);
        server.AddMember(kRoom, visitor);
      }
    }
  });

  const size_t memory_before = ResidentBytes();
  size_t longest_queue = 0;
  size_t memory_peak = memory_before;
  for (auto end = std::chrono::steady_clock::now() + kFlood; std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(50ms);
    longest_queue = std::max(longest_queue, os::MainQueue::GetInstance().size());
    memory_peak = std::max(memory_peak, ResidentBytes());
  }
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
         (memory_peak - memory_before) >> 20,
         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(caught_up).count()));
  EXPECT_LE(longest_queue, kQueueBound) << changes << " changes";
  EXPECT_LE(memory_peak - memory_before, kMemoryBound) << changes << " changes";
}

}  // namespace
}  // namespace veltro::test
