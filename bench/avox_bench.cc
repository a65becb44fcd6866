// What the engine adds to its codecs: the processor time of a picture from engine to engine, over that of the bare
// encoder and decoder. The two take turns on the same pictures, so the machine's moods touch both alike.

#include <benchmark/benchmark.h>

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

class EnginePair final : IAvoxSink {
 public:
  explicit EnginePair(uint32_t codec) {
    sender_->SetSink(this);
    receiver_->SetSink(this);
    sender_->SetEncodeParam({.oBigStream = {codec, kWidth, kHeight, kFps, kKbps}, .uiGop = kPictures});
    sender_->Start(AvoxSide::kVideoSend);
    receiver_->Start(AvoxSide::kVideoReceive);
  }

  bool Carry(const CBIBuffer& picture) {
    kl::AdvanceClock(1000ms / kFps);
    return sender_->InputFrame(kAvoxColorI420, picture, kWidth, kHeight, 0) && shown_.Wait(5s);
  }

 private:
  bool OnOXSendData(ByteSpan block) override { return receiver_->InputPacket(1, 0, block); }
  bool OnOXVideoFrame(uint32_t, uint32_t, ByteSpan, uint32_t, uint32_t, uint8_t) override {
    shown_.Post();
    return true;
  }
  bool OnOXEvent(uint32_t, uint32_t, uint32_t, const void*) override { return true; }
  bool OnOXQueryValue(uint32_t*, uint32_t, uint32_t) override { return false; }
  bool OnOXVideoCapture(uint8_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t) override { return false; }

  CKLEvent shown_;
  CScopePtr<IAvox> receiver_ = CreateMultiAvox();
  CScopePtr<IAvox> sender_ = CreateMultiAvox();
};

template <class Carrier>
Seconds TimeToCarry(Carrier& carrier, const std::vector<CBIBuffer>& pictures, benchmark::State& state) {
  return ProcessorTimeOf([&] {
    for (const CBIBuffer& picture : pictures) {
      if (!carrier.Carry(picture)) state.SkipWithError("a picture was lost");
    }
  });
}

void EngineToEngine(benchmark::State& state, uint32_t codec) {
  kl::FreezeClock(true);
  std::vector<CBIBuffer> pictures;
  for (int i = 0; i < kPictures; ++i) pictures.push_back(test::MovingPicture(kWidth, kHeight, i));

  BareVideo bare({codec, kWidth, kHeight, kFps, kKbps}, kPictures);
  EnginePair engines(codec);
  Seconds bare_time{}, engine_time{};
  for (auto _ : state) {
    bare_time += TimeToCarry(bare, pictures, state);
    engine_time += TimeToCarry(engines, pictures, state);
  }
  state.counters["bare_ms"] = InMilliseconds(bare_time / (state.iterations() * kPictures));
  state.counters["engine_ms"] = InMilliseconds(engine_time / (state.iterations() * kPictures));
  Judge(state, {{"ratio", engine_time / bare_time, 1.15}});
}

BENCHMARK_CAPTURE(EngineToEngine, VP8, kVideoCodecVP8)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineToEngine, H264, kVideoCodecH264)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltro::bench

int main(int argc, char** argv) { return veltro::bench::RunBenchmarks(argc, argv); }
