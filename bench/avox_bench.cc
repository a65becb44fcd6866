// What the engine adds to its codecs: the processor time of a picture from engine to engine, over that of the bare
// encoder and decoder. The two take turns on the same pictures, so the machine's moods touch both alike.

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "avox/avox.h"
#include "avox/video_codec.h"
#include "keel/clock_control.h"
#include "keel/sync.h"
#include "tests/support/media.h"

namespace veltro {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 25;
constexpr int kKbps = 800;
constexpr int kPictures = 50;  // and one key frame among them

double ProcessorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

class BareCodec {
 public:
  explicit BareCodec(uint32_t codec)
      : encoder_(avox::MakeVideoEncoder({codec, kWidth, kHeight, kFps, kKbps})),
        decoder_(avox::MakeVideoDecoder(codec)) {}

  bool Carry(const CBIBuffer& picture) {
    const auto frame = encoder_->Encode(avox::PackedI420(picture.data(), kWidth, kHeight), count_++ % kPictures == 0);
    return frame && decoder_->Decode(frame->data);
  }

 private:
  std::unique_ptr<avox::VideoEncoder> encoder_;
  std::unique_ptr<avox::VideoDecoder> decoder_;
  int count_ = 0;
};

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
double SecondsToCarry(Carrier& carrier, const std::vector<CBIBuffer>& pictures, benchmark::State& state) {
  const double began = ProcessorSeconds();
  for (const CBIBuffer& picture : pictures) {
    if (!carrier.Carry(picture)) state.SkipWithError("a picture was lost");
  }
  return ProcessorSeconds() - began;
}

void EngineToEngine(benchmark::State& state, uint32_t codec) {
  kl::FreezeClock(true);
  std::vector<CBIBuffer> pictures;
  for (int i = 0; i < kPictures; ++i) pictures.push_back(test::MovingPicture(kWidth, kHeight, i));

  BareCodec bare(codec);
  EnginePair engines(codec);
  double bare_seconds = 0;
  double engine_seconds = 0;
  for (auto _ : state) {
    bare_seconds += SecondsToCarry(bare, pictures, state);
    engine_seconds += SecondsToCarry(engines, pictures, state);
  }
  const double to_ms_a_picture = 1000.0 / static_cast<double>(state.iterations() * kPictures);
  state.counters["bare_ms"] = bare_seconds * to_ms_a_picture;
  state.counters["engine_ms"] = engine_seconds * to_ms_a_picture;
  state.counters["ratio"] = engine_seconds / bare_seconds;
}

BENCHMARK_CAPTURE(EngineToEngine, VP8, kVideoCodecVP8)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineToEngine, H264, kVideoCodecH264)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltro

BENCHMARK_MAIN();
