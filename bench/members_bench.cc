// The cost of one member change, from the push's bytes to the events, in rooms of growing size. It should grow no
// faster than n log n, which is the bar for each room's growth over the first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "bench/measure.h"
#include "zorsdk/common/environment.h"
#include "zorsdk/members/user_info_mgr.h"

namespace veltro::bench {
namespace {

constexpr uint64_t kSelf = 1;
constexpr uint64_t kVisitor = UINT64_MAX;
constexpr size_t kLargestRoom = 10000;

struct CountingSink final : IZorUserInfoSink {
  void OnServerRefused(uint16_t, int32_t) override {}
  void OnUserDelete(const UserList&) override {}
  void OnUserInfoUpdate(const UserList&) override {}
  void OnUserJoin(const UserList&) override {}
  void OnUserPosChanged(const UserList&) override { ++reorderings; }

  int64_t reorderings = 0;
};

// Members come in no order of their ids, so that sorting them is real work.
std::vector<tagUserInfo> Members(size_t count, size_t seed) {
  std::vector<tagUserInfo> members;
  for (uint64_t uin = kSelf; members.size() < count; ++uin) members.push_back({.uin = uin, .cFlag = 4});
  std::ranges::shuffle(members, std::mt19937(seed));
  return members;
}

// The visitor joins and leaves by turns.
tagScPushPacketRecv VisitorPush(uint32_t list_seq) {
  CBIPack body;
  body.Adduint16(1);
  body.Adduint32(list_seq);
  body.Adduint16(list_seq % 2 ? kUserAdded : kUserDeleted);
  body.Adduint64(kVisitor);
  body.Adduint8(4);
  body.Adduint8(0);
  return {.bufBody = body.GetBufferOut()};
}

// Small rooms take turns, with as many members among them as the largest has. A single one would stay in the cache, and
// the processor would learn the branches of its sorting by heart.
void ApplyOneMemberChange(benchmark::State& state) {
  const int64_t size = state.range(0);
  ZORAPI_SetSDKEnv(kSelf, 0, 0, {});
  const auto sink = MakeRef<CountingSink>();
  std::vector<CScopePtr<CZorUserInfoMgr>> rooms;
  while (rooms.size() * size < kLargestRoom) {
    rooms.push_back(MakeRef<CZorUserInfoMgr>(nullptr, sink));
    rooms.back()->ResetUserList(Members(size, rooms.size()));
  }

  sink->reorderings = 0;
  uint32_t turn = 0;
  const Seconds time = ProcessorTimeOf([&] {
    for (auto _ : state) {
      rooms[turn % rooms.size()]->OnRecv0x19ScPush(VisitorPush(turn / rooms.size() + 1));
      ++turn;
    }
  });
  if (sink->reorderings != state.iterations()) state.SkipWithError("a change was not applied");

  static Growth growth;
  Judge(state, {growth.Of(time / state.iterations(), size * std::log2(size))});
}

BENCHMARK(ApplyOneMemberChange)->RangeMultiplier(10)->Range(100, kLargestRoom)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltro::bench

int main(int argc, char** argv) { return veltro::bench::RunBenchmarks(argc, argv); }
