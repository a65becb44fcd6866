// What the engine adds to its codecs: the processor time of a picture from engine to engine, over that of the bare
// encoder and decoder. The two take turns on the same pictures, so the machine's moods touch both alike. The
// allocations made through new are counted for each side, on every thread.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "avox/avox.h"
#include "bench/bare_video.h"
#include "bench/measure.h"
#include "keel/clock_control.h"
#include "keel/sync.h"
#include "tests/support/media.h"

namespace veltro::bench {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 25;
constexpr int kKbps = 800;
constexpr int kPictures = 50;  // and one key frame among them

// Constant-initialized, so the replaced operator new can count in it even for allocations that
// other static initializers make before main.
std::atomic<uint64_t> allocations = 0;

// Joins two engines in one process with this object as the sink of both. A block the sender emits
// goes straight into the receiver, and the picture the receiver then shows wakes the Carry that is
// waiting for it.
class EnginePair final : IAvoxSink {
 public:
  explicit EnginePair(uint32_t codec) {
    sender_->SetSink(this);
    receiver_->SetSink(this);
    sender_->SetEncodeParam({.oBigStream = {codec, kWidth, kHeight, kFps, kKbps}, .uiGop = kPictures});
    sender_->Start(AvoxSide::kVideoSend);
    receiver_->Start(AvoxSide::kVideoReceive);
  }

  // Moves the frozen clock on by one picture, 1000 ms / 25 = 40 ms, so the engines see the
  // configured rate while the benchmark runs as fast as it can. Waiting for the picture to be
  // shown keeps one in flight at a time. A refused input returns false at once, without the wait.
  bool Carry(const CBIBuffer& picture) {
    kl::AdvanceClock(1000ms / kFps);
    return sender_->InputFrame(kAvoxColorI420, picture, kWidth, kHeight, 0) && shown_.Wait(5s);
  }

 private:
  bool OnOXSendData(ByteSpan block) override { return receiver_->InputPacket(1, 0, block, 1); }
  bool OnOXVideoFrame(uint32_t, uint32_t, ByteSpan, uint32_t, uint32_t, uint8_t) override {
    shown_.Post();
    return true;
  }
  bool OnOXEvent(uint32_t, uint32_t, uint32_t, const void*) override { return true; }
  bool OnOXQueryValue(uint32_t*, uint32_t, uint32_t) override { return false; }
  bool OnOXVideoCapture(uint8_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t) override { return false; }

  // Members are destroyed in reverse order: the sender goes first, while the receiver it feeds
  // still exists, and the event outlives both engines that may lead to a Post.
  CKLEvent shown_;
  CScopePtr<IAvox> receiver_ = CreateMultiAvox();
  CScopePtr<IAvox> sender_ = CreateMultiAvox();
};

struct Totals {
  Seconds time{};
  uint64_t allocations = 0;
};

// Serves both sides, since BareVideo and EnginePair offer the same Carry, which returns when the
// picture has been decoded or has failed.
template <class Carrier>
void Carry(Carrier& carrier, const std::vector<CBIBuffer>& pictures, benchmark::State& state, Totals& totals) {
  // Taking the counter off before and adding it after leaves the difference. The unsigned sum may
  // wrap in between without harm: 0 - 1000 + 1300 = 300.
  totals.allocations -= allocations;
  totals.time += ProcessorTimeOf([&] {
    for (const CBIBuffer& picture : pictures) {
      if (!carrier.Carry(picture)) state.SkipWithError("a picture was lost");
    }
  });
  totals.allocations += allocations;
}

void EngineToEngine(benchmark::State& state, uint32_t codec) {
  // Comes before the engines are built, so that they start on the frozen clock and see it move by
  // the steps of EnginePair::Carry.
  kl::FreezeClock(true);
  // Made ahead of the loop, so that neither the time nor the allocations of drawing them are
  // counted.
  std::vector<CBIBuffer> pictures;
  for (int i = 0; i < kPictures; ++i) pictures.push_back(test::MovingPicture(kWidth, kHeight, i));

  // Gets the same codec, size, rate and key interval as the engines. With 50 pictures a round, the
  // bare encoder's key picture is the first of each round.
  BareVideo bare_video({codec, kWidth, kHeight, kFps, kKbps}, kPictures);
  EnginePair engines(codec);
  Totals bare, engine;
  for (auto _ : state) {
    Carry(bare_video, pictures, state, bare);
    Carry(engines, pictures, state, engine);
  }
  // Ten iterations of 50 pictures make 500 for each side, so the counters below are per picture.
  const auto carried = static_cast<double>(state.iterations() * kPictures);
  state.counters["bare_ms"] = InMilliseconds(bare.time / carried);
  state.counters["engine_ms"] = InMilliseconds(engine.time / carried);
  state.counters["bare_allocs"] = static_cast<double>(bare.allocations) / carried;
  state.counters["engine_allocs"] = static_cast<double>(engine.allocations) / carried;
  // A ratio of the summed times, not a mean of the rounds' ratios, so a short odd round weighs
  // little.
  Judge(state, {{"ratio", engine.time / bare.time, 1.15}});
}

BENCHMARK_CAPTURE(EngineToEngine, VP8, kVideoCodecVP8)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineToEngine, H264, kVideoCodecH264)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltro::bench

// Counts every allocation made through new.
[[gnu::noinline]] void* operator new(size_t size) {
  // Relaxed order is enough, because the counter guards no other data.
  veltro::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, while new must return a valid
  // pointer even for size 0.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Replaced together with new, since memory that came from malloc must go back through free.
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) { return veltro::bench::RunBenchmarks(argc, argv); }
