// The renderers' scaler, in each variant, against libyuv's bilinear one: 1280x720 to 848x480.

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <random>
#include <vector>

#include "bench/measure.h"
#include "zorsdk/videologic/image/image_converter.h"

namespace veltro::bench {
namespace {

constexpr ImageSize kFrom{1280, 720};
constexpr ImageSize kTo{848, 480};

struct Frame {
  // The I420 layout has a full luma plane and two chroma planes of a quarter of its size. For
  // 1280x720 that is 921600 + 2 * 230400 = 1382400 bytes, the area times 3 / 2.
  explicit Frame(ImageSize size) : bytes(size.Area() * 3 / 2) {
    // Default-seeded, so each variant scales the same picture.
    std::minstd_rand random;
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    y = bytes.data();
    u = y + size.Area();
    v = u + size.Halved().Area();
  }

  std::vector<uint8_t> bytes;
  // These point into bytes, so a copied Frame would still point at the source's buffer.
  uint8_t *y, *u, *v;
};

// The two take turns, so that a busy machine slows both alike. The time reported is ours.
void ScaleAgainstLibyuv(benchmark::State& state) {
  const ScalerVariant& variant = SupportedScalerVariants()[state.range(0)];
  ImageConverter converter(variant);
  // out is const, yet its planes can be written, because the constness covers the pointers and not
  // the bytes they lead to.
  const Frame in(kFrom), out(kTo);
  Seconds ours{}, theirs{};
  for (auto _ : state) {
    const Seconds once =
        ProcessorTimeOf([&] { converter.Scale(in.y, kFrom.width, kFrom.height, out.y, kTo.width, kTo.height); });
    state.SetIterationTime(once.count());
    ours += once;
    theirs += ProcessorTimeOf([&] {
      libyuv::I420Scale(in.y, kFrom.width, in.u, kFrom.width / 2, in.v, kFrom.width / 2, kFrom.width, kFrom.height,
                        out.y, kTo.width, out.u, kTo.width / 2, out.v, kTo.width / 2, kTo.width, kTo.height,
                        libyuv::kFilterBilinear);
    });
  }
  // Only this variant has a bar: 0.4 ms of ours to 1 ms of libyuv's gives 0.4 <= 0.5. The others
  // show the ratio as a counter, which the closing account does not count.
  if (std::string_view(variant.name) == "avx2")
    return Judge(state, {{"share_of_libyuv", ours / theirs, 0.5}}, variant.name);
  state.counters["share_of_libyuv"] = ours / theirs;
  state.SetLabel(variant.name);
}

BENCHMARK(ScaleAgainstLibyuv)
    ->DenseRange(0, static_cast<int>(SupportedScalerVariants().size()) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veltro::bench

int main(int argc, char** argv) { return veltro::bench::RunBenchmarks(argc, argv); }
