/*
 * Tests ImageConverter::Convert on small synthetic frames: which requests it accepts, when it
 * copies, centres or scales, and the exact bytes that come out. The helpers build I420 frames from
 * a function of plane, row and column, and rearrange them as NV12 or inside a border. The
 * fixture's Convert sizes the output buffer, fills it with kUnwritten and insists on success.
 * Expected results are built with the same helpers, so whole frames are compared at once. A
 * fixture has one converter, whose mode and scaling maps carry over from one call to the next.
 */
#include <gmock/gmock.h>

#include "tests/zorsdk/videologic/image/frames.h"

namespace veltro::test {
namespace {

using testing::Each;
using testing::ElementsAre;

// A frame whose planes are given by sample(plane, row, column).
template <class Sample>
Bytes MakeI420(ImageSize size, Sample sample) {
  // Samples are appended row by row, the full-size plane first and then the two halved ones, which
  // gives the packed I420 layout without padding.
  Bytes frame;
  for (int plane = 0; plane < 3; ++plane) {
    const ImageSize extent = plane == 0 ? size : size.Halved();
    for (int i = 0; i < extent.Area(); ++i) frame.push_back(sample(plane, i / extent.width, i % extent.width));
  }
  return frame;
}

// The colour is in plane order. Flat({4, 4}, {81, 90, 240}) is 16 bytes of 81, four of 90 and four
// of 240.
Bytes Flat(ImageSize size, std::array<uint8_t, 3> colour) {
  return MakeI420(size, [&](int plane, int, int) { return colour[plane]; });
}

// Chroma planes follow the luma and have half its row length. In a 4x4 frame, plane 2, row 1,
// column 0 is at 16 + 4 + 2 = 22. The width must be even, and at() throws if the index leaves the
// frame.
int At(const Bytes& frame, ImageSize size, int plane, int y, int x) {
  if (plane == 0) return frame.at(y * size.width + x);
  return frame.at(size.Area() + (plane - 1) * size.Halved().Area() + y * size.width / 2 + x);
}

Bytes ToNv12(const Bytes& frame, ImageSize size) {
  Bytes result = Slice(frame, 0, size.Area());
  for (int i = 0; i < size.Halved().Area(); ++i) {
    // The second chroma plane starts a quarter of the luma area after the first, so a 4x4 frame
    // pairs byte 16 with byte 20.
    result.insert(result.end(), {frame[size.Area() + i], frame[size.Area() * 5 / 4 + i]});
  }
  return result;
}

// Puts a picture 32 columns in and `top` rows down in a frame that is 64 larger.
Bytes ToBordered(const Bytes& frame, ImageSize size, int top) {
  return MakeI420({size.width + 64, size.height + 64}, [&](int plane, int y, int x) {
    // Chroma has half the resolution, so its offsets are halved too: 16 columns in, and top / 2
    // rows down.
    const int divisor = plane == 0 ? 1 : 2, row = y - top / divisor, column = x - 32 / divisor;
    const bool inside = row >= 0 && row < size.height / divisor && column >= 0 && column < size.width / divisor;
    // The border's 7 differs from the picture, so a filter that reads beyond the edge changes the
    // result.
    return inside ? At(frame, size, plane, row, column) : 7;
  });
}

int Pixel(const Bytes& rgb565, ImageSize size, int y, int x) {
  const int at = 2 * (y * size.width + x);
  // The low byte comes first: 0x10 followed by 0x84 reads as 0x8410.
  return rgb565.at(at) | rgb565.at(at + 1) << 8;
}

class ConversionTest : public testing::Test {
 protected:
  Bytes Convert(const Bytes& source, ImageSize from, int32_t format, ImageSize to, int32_t new_format = kImageI420) {
    Bytes result(new_format == kImageRgb565 ? to.Area() * 2 : I420Bytes(to), kUnwritten);
    // The stated source length is that of the picture in I420. NV12 has the same length, and for a
    // bordered source it leaves the border out although the buffer holds it.
    EXPECT_TRUE(converter.Convert(source.data(), from.width, from.height, I420Bytes(from), format, result.data(),
                                  to.width, to.height, static_cast<int>(result.size()), new_format));
    return result;
  }

  ImageConverter converter;
};

TEST_F(ConversionTest, ChecksSizesAndPairsAndCopiesEqualFrames) {
  enum Outcome { kRefused, kCopied };
  // Sizes are exact unless the name says otherwise. RGB565 needs 4 * 4 * 2 = 32 bytes, so 31 is
  // one short, and 7686 is the right length for 2562x2, which leaves the width as the reason for
  // refusal.
  const struct {
    const char* name;
    ImageSize from;
    int size, format;
    ImageSize to;
    int capacity, new_format;
    Outcome outcome;
  } cases[] = {
      {"same, with room to spare", {4, 4}, 24, 1, {4, 4}, 30, 1, kCopied},
      {"same, odd, without a conversion", {3, 3}, 27, 512, {3, 3}, 27, 512, kCopied},
      {"same, unknown code", {4, 4}, 0, 3, {4, 4}, 0, 3, kCopied},
      {"unknown code with bytes", {4, 4}, 24, 3, {4, 4}, 24, 3, kRefused},
      {"source a byte long", {4, 4}, 25, 1, {4, 4}, 30, 1, kRefused},
      {"source a byte short", {4, 4}, 23, 1, {4, 4}, 30, 1, kRefused},
      {"destination a byte short", {4, 4}, 24, 1, {4, 4}, 31, 256, kRefused},
      {"unknown destination", {4, 4}, 24, 1, {4, 4}, 30, 3, kRefused},
      {"unsupported pair", {4, 4}, 24, 64, {4, 4}, 32, 256, kRefused},
      {"odd source", {3, 4}, 18, 1, {4, 4}, 24, 1, kRefused},
      {"odd destination", {4, 4}, 24, 64, {4, 3}, 18, 1, kRefused},
      {"zero", {0, 4}, 0, 1, {4, 4}, 24, 1, kRefused},
      {"negative", {-4, -4}, 24, 1, {-4, -4}, 24, 1, kRefused},
      {"too wide", {2562, 2}, 7686, 1, {2562, 2}, 7686, 1, kRefused},
  };
  for (const auto& c : cases) {
    // One byte more than the stated size gives a valid pointer even when the size is 0.
    const Bytes source = Noise(c.size + 1);
    // The extra byte lies past the stated capacity and must keep its filler.
    Bytes result(c.capacity + 1, kUnwritten);
    EXPECT_EQ(converter.Convert(source.data(), c.from.width, c.from.height, c.size, c.format, result.data(), c.to.width,
                                c.to.height, c.capacity, c.new_format),
              c.outcome == kCopied)
        << c.name;
    // A copy writes exactly the source length: with 24 bytes into a capacity of 30, the last seven
    // of the 31 bytes stay unwritten. A refusal leaves all of them alone.
    Bytes expected = Slice(source, 0, c.outcome == kCopied ? c.size : 0);
    expected.resize(result.size(), kUnwritten);
    EXPECT_EQ(result, expected) << c.name;
  }
}

TEST_F(ConversionTest, AModeSwitchesPairsOffWithoutFailingThem) {
  // At 68x68 the buffer is large enough to be read as a bordered 4x4 picture, so one frame serves
  // all four pairs.
  const Bytes frame = Flat({68, 68}, {1, 1, 1});
  const auto written = [&](int32_t mode) {
    converter.SetMode(mode);
    const std::pair<int32_t, int32_t> pairs[] = {{1, 1}, {1, 256}, {64, 1}, {2048, 256}};
    std::vector<bool> flags;
    // Convert itself expects success, so a pair that is switched off shows up just as a first byte
    // that was never written.
    for (const auto& [from, to] : pairs) flags.push_back(Convert(frame, {4, 4}, from, {2, 2}, to)[0] != kUnwritten);
    return flags;
  };
  // The mode stays set until the next call. Ending with 1 shows that pairs can be switched on
  // again.
  EXPECT_THAT(written(5), ElementsAre(false, false, false, false));
  EXPECT_THAT(written(7), ElementsAre(false, true, false, true));
  EXPECT_THAT(written(1), ElementsAre(true, true, true, true));
}

TEST_F(ConversionTest, GivesTheWorkedColoursCentredAndScaled) {
  // Luma covers the full range from 0 to 255: grey 128 gives 16, 32 and 16 in five, six and five
  // bits, which is 0x8410. With 255 in all planes red and blue clamp at 31, while green comes to
  // 30, hence 0xFBDF.
  const std::pair<std::array<uint8_t, 3>, int> cases[] = {
      {{128, 128, 128}, 0x8410}, {{81, 90, 240}, 0xE861},   {{145, 54, 34}, 0x0F61},   {{41, 240, 110}, 0x089D},
      {{0, 128, 128}, 0x0000},   {{255, 128, 128}, 0xFFFF}, {{255, 255, 255}, 0xFBDF},
  };
  for (const auto& [colour, pixel] : cases) {
    // Going from 4 to 22 is too far for centring. If the picture were centred, the corner pixel
    // would be black instead of the colour.
    for (const ImageSize to : {ImageSize{4, 4}, ImageSize{22, 22}}) {
      const Bytes result = Convert(Flat({4, 4}, colour), {4, 4}, kImageI420, to, kImageRgb565);
      EXPECT_EQ(Pixel(result, to, to.height - 1, to.width - 1), pixel) << to.width;
    }
  }
}

TEST_F(ConversionTest, CloseSizesAreCentredNotScaled) {
  constexpr ImageSize kFrom{40, 40};
  const Bytes frame = Noise(I420Bytes(kFrom));
  // The luma shift is half the difference in size: 60x30 gives (60 - 40) / 2 = 10 and (30 - 40) /
  // 2 = -5. Chroma has its own column because it is not always half of that, as with 30 and 14.
  // One close dimension is enough, since 56x100 is centred as well.
  const struct {
    ImageSize to;
    ImageSize luma_shift, chroma_shift;  // of the picture, right and down
  } cases[] = {
      {{50, 50}, {5, 5}, {2, 2}},
      {{30, 30}, {-5, -5}, {-2, -2}},
      {{60, 30}, {10, -5}, {5, -2}},
      {{56, 100}, {8, 30}, {4, 14}},
  };
  for (const auto& c : cases) {
    const Bytes expected = MakeI420(c.to, [&](int plane, int y, int x) {
      const ImageSize shift = plane == 0 ? c.luma_shift : c.chroma_shift;
      const int row = y - shift.height, column = x - shift.width, extent = plane == 0 ? 40 : 20;
      // Luma 0 with chroma 128 is black, which fills what the picture does not cover.
      if (std::min(row, column) < 0 || std::max(row, column) >= extent) return plane == 0 ? 0 : 128;
      return At(frame, kFrom, plane, row, column);
    });
    EXPECT_EQ(Convert(frame, kFrom, kImageI420, c.to), expected) << c.to.width;
  }
  // A difference of 18 in both directions scales the picture. Any centring would leave black
  // samples around the 9s.
  EXPECT_THAT(Convert(Flat(kFrom, {9, 9, 9}), kFrom, kImageI420, {58, 58}), Each(9));

  const Bytes whole = Convert(frame, kFrom, kImageI420, kFrom, kImageRgb565);
  const Bytes moved = Convert(frame, kFrom, kImageI420, {60, 30}, kImageRgb565);
  for (int i = 0; i < 60 * 30; ++i) {
    const int y = i / 60, x = i % 60;
    // The picture sits 10 columns to the right and loses five rows at the top, so output pixel (0,
    // 10) is pixel (5, 0) of the unmoved one.
    ASSERT_EQ(Pixel(moved, {60, 30}, y, x), x >= 10 && x < 50 ? Pixel(whole, kFrom, y + 5, x - 10) : 0) << i;
  }
}

TEST_F(ConversionTest, FixedRatiosUseTheirBlockFilters) {
  constexpr ImageSize kFrom{96, 96};
  // At half size the first 2x2 block sums to 142, or 35.5 on average, which I420 rounds to 36 and
  // NV12 cuts to 35. At three quarters the corners are kept and the middle samples averaged: 21
  // and 30 give 26, and 60, 75, 102 and 110 give 87.
  constexpr int kBlock[4][4] = {{10, 21, 30, 43}, {51, 60, 75, 80}, {90, 102, 110, 125}, {131, 140, 153, 160}};
  const Bytes frame = MakeI420(kFrom, [&](int plane, int y, int x) { return kBlock[y % 4][x % 4] + 20 * plane; });
  const std::vector<Bytes> three_quarters = {{10, 26, 43}, {71, 87, 103}, {131, 147, 160}};
  const struct {
    int32_t format;
    int side;
    std::vector<Bytes> tile;
  } cases[] = {
      {kImageI420, 48, {{36, 57}, {116, 137}}},
      {kImageNv12, 48, {{35, 57}, {115, 137}}},
      {kImageI420, 72, three_quarters},
      {kImageNv12, 72, three_quarters},
  };
  for (const auto& c : cases) {
    const size_t n = c.tile.size();
    const Bytes expected =
        MakeI420({c.side, c.side}, [&](int p, int y, int x) { return c.tile[y % n][x % n] + 20 * p; });
    const Bytes source = c.format == kImageNv12 ? ToNv12(frame, kFrom) : frame;
    EXPECT_EQ(Convert(source, kFrom, c.format, {c.side, c.side}), expected) << c.format << " to " << c.side;
  }

  const Bytes noise = Noise(I420Bytes({12, 6}));
  // Two thirds from NV12 does not average: it keeps two samples and drops the third, in rows as
  // well as columns.
  constexpr int kKept[] = {0, 1, 3, 4, 6, 7, 9, 10};
  EXPECT_EQ(Convert(ToNv12(noise, {12, 6}), {12, 6}, kImageNv12, {8, 4}),
            MakeI420({8, 4}, [&](int plane, int y, int x) {
              return At(noise, {12, 6}, plane, kKept[y], kKept[x]);
            }));
}

// Interpolating a ramp gives back the sample's position, which is exact for these ratios.
TEST_F(ConversionTest, OtherRatiosInterpolateAndRepeatTheEdge) {
  constexpr ImageSize kFrom{10, 10};
  const Bytes ramp = MakeI420(kFrom, [](int plane, int y, int x) { return 8 * y + 12 * x + plane; });
  const auto quarter_steps = [](ImageSize to) {
    return MakeI420(to, [](int plane, int y, int x) {
      // Each output step is a quarter of a source sample, so the ramp rises by 8 / 4 = 2 down and
      // 12 / 4 = 3 across. The last luma sample, 9, is reached at step 36 and the last chroma
      // sample, 4, at step 16; after that the value repeats.
      const int last = plane == 0 ? 36 : 16;
      return 2 * std::min(y, last) + 3 * std::min(x, last) + plane;
    });
  };
  for (int round = 0; round < 2; ++round) {  // the second finds both maps built
    EXPECT_EQ(Convert(ramp, kFrom, kImageI420, {36, 36}), quarter_steps({36, 36}));
    EXPECT_EQ(Convert(ToNv12(ramp, kFrom), kFrom, kImageNv12, {40, 40}), quarter_steps({40, 40}));
  }
  // Scaling on the way to RGB565 must equal scaling first and converting the result.
  EXPECT_EQ(Convert(ramp, kFrom, kImageI420, {36, 36}, kImageRgb565),
            Convert(quarter_steps({36, 36}), {36, 36}, kImageI420, {36, 36}, kImageRgb565));
}

TEST_F(ConversionTest, NothingOutsideThePictureReachesTheResultAtAnySize) {
  constexpr ImageSize kSizes[] = {{2, 2}, {2, 26}, {6, 6}, {20, 22}, {24, 48}, {18, 36}, {42, 2}, {70, 54}};
  for (const ImageSize from : kSizes) {
    const Bytes frame = Noise(I420Bytes(from)), flat = Flat(from, {200, 40, 90});
    // The two entry points expect the picture at different heights within the border, 32 rows down
    // for Convert and 16 for ConvertBorderedToI420.
    const Bytes bordered = ToBordered(frame, from, 32), high = ToBordered(frame, from, 16);
    for (const ImageSize to : kSizes) {
      SCOPED_TRACE(testing::Message() << from.width << "x" << from.height << " to " << to.width << "x" << to.height);
      EXPECT_EQ(Convert(bordered, from, kImageBorderedI420, to, kImageRgb565),
                Convert(frame, from, kImageI420, to, kImageRgb565));
      Bytes result(I420Bytes(to));
      EXPECT_TRUE(
          converter.ConvertBorderedToI420(high.data(), from.width, from.height, result.data(), to.width, to.height));
      EXPECT_EQ(result, Convert(frame, from, kImageI420, to));
      // A flat frame must stay flat at any size, whichever way it is centred or filtered, unless
      // bytes from elsewhere are mixed in.
      EXPECT_EQ(Convert(ToNv12(flat, from), from, kImageNv12, to), Flat(to, {200, 40, 90}));
    }
  }
}

}  // namespace
}  // namespace veltro::test
