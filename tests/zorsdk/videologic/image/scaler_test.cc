/*
 * Tests the I420 scalers and the table-driven plane scaler behind ImageConverter, both against
 * worked numbers and against a plain reference. The reference filters one line at a time; a pass
 * scales the rows and transposes, so two passes scale both directions and restore the orientation.
 * Scaler variants must match it byte for byte over many size pairs. The centre-table tests first
 * build a slot for given sizes and then scale with it, since a slot serves just the sizes it was
 * built for.
 */
#include <gmock/gmock.h>

#include <algorithm>

#include "tests/zorsdk/videologic/image/frames.h"

namespace veltro::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using ScaleFunction = decltype(&ImageConverter::ScaleI420);

constexpr ScaleFunction kBilinear = &ImageConverter::ScaleI420;
constexpr ScaleFunction kBicubic = &ImageConverter::ScaleI420Bicubic;

Bytes Scaled(ImageConverter& converter, ScaleFunction scale, const Bytes& source, ImageSize from, ImageSize to) {
  Bytes result(I420Bytes(to), kUnwritten);
  EXPECT_TRUE((converter.*scale)(source.data(), from.width, from.height, result.data(), to.width, to.height));
  return result;
}

// The filters written out sample by sample, with none of the scaler's tables.
Bytes ReferenceLine(const Bytes& line, int length, bool cubic) {
  const int last = static_cast<int>(line.size()) - 1;
  // Equal lengths copy the line. The next line handles a single sample at either end, where the
  // scale below would be zero or divide by zero.
  if (length == last + 1) return line;
  if (length == 1 || last == 0) return Bytes(length, line[0]);
  // The first and last samples of both lines coincide, so the ratio is taken between the gaps, not
  // the sample counts: 4 to 6 gives 5 / 3.
  const float scale = static_cast<float>((length - 1.0) / last);
  // This many samples at both ends stay bilinear in the cubic filter. For 4 to 6 the scale is
  // 1.667, so the margin is 2.
  const int margin = static_cast<int>(scale + 0.9999);
  const CubicKernel& k = scale > 1 ? CubicKernelUp() : CubicKernelDown();
  Bytes result;
  for (int x = 0; x < length; ++x) {
    // The small offset keeps a position that should be whole from falling just below it. For 4 to
    // 6, x = 1 lands at 0.6001, so i is 0 and f is 614; 10 and 20 then give (10 * 410 + 20 * 614)
    // >> 10 = 15. The order of float and double steps decides the last bit.
    const float place = static_cast<float>(x / static_cast<double>(scale) + 0.0001);
    const int i = static_cast<int>(place), f = static_cast<int>((place - static_cast<float>(i)) * 1024);
    const auto p = [&](int tap) { return line[std::clamp(i + tap, 0, last)]; };
    // The final sample is taken unblended, whatever fraction rounding leaves there.
    int value = x == length - 1 ? p(0) : (p(0) * (1024 - f) + p(1) * f) >> 10;
    if (cubic && x >= margin && x < length - margin) {
      // The kernel is indexed by distance in 1024ths: the two inner taps use the first half, the
      // outer two the second. Weights have 14 fractional bits, and negative ones can push the sum
      // outside a byte, hence the clamp below.
      value = (p(-1) * k[1023 + f] + p(0) * k[f] + p(1) * k[1023 - f] + p(2) * k[2047 - f]) >> 14;
    }
    result.push_back(static_cast<uint8_t>(std::clamp(value, 0, 255)));
  }
  return result;
}

// Scales the rows of a plane and transposes it.
Bytes ReferencePass(const Bytes& plane, int width, int new_width, bool cubic) {
  const size_t height = plane.size() / width;
  Bytes result(new_width * height);
  for (size_t y = 0; y < height; ++y) {
    const Bytes line = ReferenceLine(Slice(plane, y * width, width), new_width, cubic);
    // Output column x becomes row x, which is height samples long. The next pass can then treat
    // columns as rows.
    for (int x = 0; x < new_width; ++x) result[x * height + y] = line[x];
  }
  return result;
}

Bytes ReferenceFrame(const Bytes& frame, ImageSize from, ImageSize to, bool cubic) {
  Bytes result;
  size_t start = 0;
  for (const int divisor : {1, 2, 2}) {
    const ImageSize in{from.width / divisor, from.height / divisor};
    // After this pass a row holds one output column of in.height samples, which is why the second
    // pass takes in.height as its width.
    const Bytes across = ReferencePass(Slice(frame, start, in.Area()), in.width, to.width / divisor, cubic);
    const Bytes down = ReferencePass(across, in.height, to.height / divisor, cubic);
    result.insert(result.end(), down.begin(), down.end());
    start += in.Area();
  }
  return result;
}

TEST(ScalerTest, GivesTheWorkedRowsAcrossAndDown) {
  const std::pair<Bytes, Bytes> cases[] = {
      {{0, 100}, {0, 33, 66, 100}},
      {{10, 20, 30, 40}, {10, 15, 21, 27, 33, 40}},
      {{0, 100, 200, 250}, {0, 250}},
  };
  ImageConverter converter;
  for (const auto& [line, expected] : cases) {
    const int from = static_cast<int>(line.size()), to = static_cast<int>(expected.size());
    // An I420 frame of from x 2 or 2 x from has 2 * from * 3 / 2 = 3 * from bytes. The line goes
    // into the first row of one and the left column of the other; the rest stays zero.
    Bytes wide(3 * from), tall(3 * from), column;
    for (int i = 0; i < from; ++i) wide[i] = tall[2 * i] = line[i];
    EXPECT_EQ(Slice(Scaled(converter, kBilinear, wide, {from, 2}, {to, 2}), 0, to), expected);
    const Bytes scaled = Scaled(converter, kBilinear, tall, {2, from}, {2, to});
    for (int i = 0; i < to; ++i) column.push_back(scaled[2 * i]);
    EXPECT_EQ(column, expected);
  }
}

TEST(ScalerTest, PlacesSamplesAtTheWorkedPositions) {
  const auto ends = [](const std::vector<SamplePosition>& all) {
    return std::vector{all[0], all[1], all[2], all[3], all[all.size() - 2], all.back()};
  };
  using Positions = std::vector<SamplePosition>;
  // Pairs are the source index and the fraction in 1024ths. From 640 to 320 the step is 639 / 319,
  // about 2.003, so sample 1 is at index 2 with fraction 3.
  EXPECT_EQ(ends(BuildSamplePositions(AxisMapping::kCorners, 640, 320)),
            (Positions{{0, 0}, {2, 3}, {4, 6}, {6, 9}, {636, 1020}, {639, 0}}));
  EXPECT_EQ(ends(BuildSamplePositions(AxisMapping::kCorners, 320, 640)),
            (Positions{{0, 0}, {0, 511}, {0, 1022}, {1, 509}, {318, 512}, {319, 0}}));
  // Aligning centres puts the first output sample at 0.5 * 0.5 - 0.5 = -0.25, before the first
  // source sample, so the fraction is negative.
  EXPECT_EQ(BuildSamplePositions(AxisMapping::kCentres, 320, 640)[0], (SamplePosition{0, -255}));
}

TEST(ScalerTest, CubicKernelsHoldTheWorkedEntries) {
  // 16384 stands for a weight of 1. Halfway between samples, the upscaling taps add up to 2 * 9523
  // - 2 * 1331 = 16384, and the downscaling ones, 2 * 9932 - 2 * 1740, do the same.
  constexpr int kEntries[][3] = {{0, 16384, 16384},    {256, 14323, 14476}, {512, 9523, 9932},    {768, 4057, 4518},
                                 {1023, 10, 13},       {1024, 0, 0},        {1280, -1497, -1958}, {1536, -1331, -1740},
                                 {1535, -1333, -1744}, {1792, -499, -652},  {2047, 0, 0}};
  for (const auto [index, up, down] : kEntries) {
    EXPECT_EQ(CubicKernelUp()[index], up) << index;
    EXPECT_EQ(CubicKernelDown()[index], down) << index;
  }
  EXPECT_EQ(std::ranges::min(CubicKernelUp()), -1577);
  EXPECT_EQ(std::ranges::min(CubicKernelDown()), -2063);
}

// One converter goes through all sizes, so stale tables would show.
TEST(ScalerTest, EveryVariantGivesTheReferenceBytesOnAwkwardSizes) {
  // Many lengths lie on or two beside 16, 32 and 64, where a loop that works in blocks has an odd
  // remainder. 2560 is the largest length accepted.
  constexpr int kLengths[] = {2, 4, 6, 14, 16, 18, 30, 32, 34, 62, 66, 98, 130, 196, 2560};
  for (const ScalerVariant& variant : SupportedScalerVariants()) {
    ImageConverter converter(variant);
    int turn = 0;
    for (const int source : kLengths) {
      for (const int destination : kLengths) {
        // The short side changes with the turn, 2 to 10 in the source and 2 to 8 in the result,
        // and each seventh turn swaps the axes so that the long lengths also run downwards.
        const int across = 2 + 2 * (++turn % 5), new_across = 2 + 2 * (turn % 4);
        const bool tall = turn % 7 == 0;
        const ImageSize from = tall ? ImageSize{across, source} : ImageSize{source, across};
        const ImageSize to = tall ? ImageSize{new_across, destination} : ImageSize{destination, new_across};
        const Bytes frame = Noise(I420Bytes(from));
        for (const ScaleFunction scale : {kBilinear, kBicubic}) {
          ASSERT_EQ(Scaled(converter, scale, frame, from, to), ReferenceFrame(frame, from, to, scale == kBicubic))
              << variant.name << (scale == kBicubic ? " bicubic " : " bilinear ") << from.width << "x" << from.height
              << " to " << to.width << "x" << to.height;
        }
      }
    }
  }
}

TEST(ScalerTest, RefusesBadRequestsWithoutWriting) {
  const Bytes source(2562 * 4);
  Bytes destination(source.size(), kUnwritten);
  ImageConverter converter;
  for (const ScaleFunction scale : {kBilinear, kBicubic}) {
    // 2562 is even, so it can be refused for its length alone, while 3 fails for being odd.
    for (const int bad : {0, -2, 3, 2561, 2562}) {
      for (int which = 0; which < 4; ++which) {
        int n[] = {2, 2, 2, 2};
        n[which] = bad;
        EXPECT_FALSE((converter.*scale)(source.data(), n[0], n[1], destination.data(), n[2], n[3])) << bad;
      }
    }
    EXPECT_FALSE((converter.*scale)(nullptr, 2, 2, destination.data(), 2, 2));
    EXPECT_FALSE((converter.*scale)(source.data(), 2, 2, nullptr, 2, 2));
  }
  EXPECT_THAT(destination, Each(kUnwritten));
}

TEST(CentreTablesTest, ExtrapolateAtTheStartAndRepeatTheLastSampleAtTheEnd) {
  ImageConverter converter;
  ASSERT_TRUE(converter.BuildCentreTables(0, 2, 1, 4, 1));
  ASSERT_TRUE(converter.BuildCentreTables(1, 1, 2, 1, 4));
  Bytes result(4);
  ASSERT_TRUE(converter.ScalePlaneByTables(Bytes{100, 200}.data(), 2, 1, result.data(), 4, 1, 0));
  // The positions are -0.25, 0.25, 0.75 and 1.25. The first extends the slope to 100 - 25 = 75,
  // and the last has no right neighbour and repeats 200.
  EXPECT_THAT(result, ElementsAre(75, 125, 175, 200));
  // The stride of 3 is wider than the one column in the tables, so the 99s are padding. The first
  // value, 10 - 50 = -40, is clamped to 0.
  ASSERT_TRUE(converter.ScalePlaneByTables(Bytes{10, 99, 99, 210}.data(), 3, 2, result.data(), 1, 4, 1));
  EXPECT_THAT(result, ElementsAre(0, 60, 160, 210));
}

TEST(CentreTablesTest, EveryVariantGivesThePlainBytes) {
  const Bytes plane = Noise(37 * 5);
  std::vector<Bytes> results;
  for (const ScalerVariant& variant : SupportedScalerVariants()) {
    ImageConverter converter(variant);
    converter.BuildCentreTables(0, 37, 5, 101, 13);
    EXPECT_TRUE(converter.ScalePlaneByTables(plane.data(), 37, 5, results.emplace_back(101 * 13).data(), 101, 13, 0));
  }
  EXPECT_THAT(results, Each(results.front()));
}

TEST(CentreTablesTest, RefuseWhatTheSlotWasNotBuiltFor) {
  ImageConverter converter;
  EXPECT_FALSE(converter.BuildCentreTables(2, 4, 4, 8, 8));
  EXPECT_FALSE(converter.BuildCentreTables(-1, 4, 4, 8, 8));
  EXPECT_FALSE(converter.BuildCentreTables(0, 0, 4, 8, 8));
  EXPECT_FALSE(converter.BuildCentreTables(0, 4, 4, 2561, 8));
  ASSERT_TRUE(converter.BuildCentreTables(0, 4, 4, 8, 8));
  const Bytes plane(16);
  Bytes result(64, kUnwritten);
  // Slot 1 was never built. The next three calls use the built slot with a stride below its width,
  // another source height and another destination height.
  EXPECT_FALSE(converter.ScalePlaneByTables(plane.data(), 4, 4, result.data(), 8, 8, 1));
  EXPECT_FALSE(converter.ScalePlaneByTables(plane.data(), 3, 4, result.data(), 8, 8, 0));
  EXPECT_FALSE(converter.ScalePlaneByTables(plane.data(), 4, 3, result.data(), 8, 8, 0));
  EXPECT_FALSE(converter.ScalePlaneByTables(plane.data(), 4, 4, result.data(), 8, 4, 0));
  EXPECT_THAT(result, Each(kUnwritten));
}

}  // namespace
}  // namespace veltro::test
