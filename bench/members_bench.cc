// The cost of one member change, from the push's bytes to the events, in rooms of growing size. It should grow no
// faster than n log n: the counter `per_n_log_n` then stays about level, but for what the caches add.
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

struct CountingSink final : IZorUserInfoSink {
  void OnServerRefused(uint16_t, int32_t) override {}
  void OnUserDelete(const UserList&) override {}
  void OnUserInfoUpdate(const UserList&) override {}
  void OnUserJoin(const UserList&) override {}
  void OnUserPosChanged(const UserList&) override { ++reorderings; }

  int64_t reorderings = 0;
};

// Members come in no order of their ids, so that sorting them is real work.
std::vector<tagUserInfo> Members(size_t count) {
  std::vector<tagUserInfo> members;
  for (uint64_t uin = kSelf; members.size() < count; ++uin) members.push_back({.uin = uin, .cFlag = 4});
  std::ranges::shuffle(members, std::mt19937(1));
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

void ApplyOneMemberChange(benchmark::State& state) {
  const int64_t size = state.range(0);
  ZORAPI_SetSDKEnv(kSelf, 0, 0, {});
  const auto sink = MakeRef<CountingSink>();
  const auto manager = MakeRef<CZorUserInfoMgr>(nullptr, sink);
  manager->ResetUserList(Members(size));

  sink->reorderings = 0;
  uint32_t list_seq = 0;
  for (auto _ : state) manager->OnRecv0x19ScPush(VisitorPush(++list_seq));
  if (sink->reorderings != state.iterations()) state.SkipWithError("a change was not applied");

  using benchmark::Counter;
  state.counters["per_n_log_n"] = {size * std::log2(size), Counter::kIsIterationInvariantRate | Counter::kInvert};
  state.SetComplexityN(size);
}

BENCHMARK(ApplyOneMemberChange)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltro::bench

BENCHMARK_MAIN();
