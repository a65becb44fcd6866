/*
 * Converts whole I420 or NV12 frames to I420 or RGB565 and scales them on the way. A converting
 * routine describes the source buffer as three planes, tests for its special cases in a fixed
 * order and falls back on bilinear sampling through the ConversionMap. The filters compute one
 * destination sample from a plane and a destination position, so FilterPlanes can run them over
 * luma and chroma alike. RGB565 output takes its colour from Tint instead, one pixel at a time.
 * The map must be prepared beforehand, because both frame sizes are read from it.
 */
#include "zorsdk/videologic/image/conversion_routines.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zorsdk/videologic/image/image_format.h"

namespace veltro {
namespace {

constexpr int kCentringLimit = 16;
constexpr uint8_t kNeutralChroma = 128;

struct SourcePlane {
  const uint8_t* data;
  ImageSize size;
  int stride;
  int step = 1;  // 2 for interleaved chroma

  // Checks no bounds; the callers clamp the coordinates or derive them from matching sizes.
  int At(int y, int x) const { return data[y * stride + x * step]; }
};

struct DestinationPlane {
  uint8_t* data;
  ImageSize size;
};

// Luma, Cb, Cr.
using SourceFrame = std::array<SourcePlane, 3>;
using DestinationFrame = std::array<DestinationPlane, 3>;

// The picture of a bordered frame starts kImageBorder columns in and `top` rows down.
SourceFrame I420Source(const uint8_t* data, ImageSize size, bool bordered, int top) {
  // A bordered 640x480 picture lies in a 704x544 frame, so its luma rows are 704 bytes apart and
  // its chroma rows 352. With top = 32 the picture starts at byte 32 * 704 + 32 = 22560, and Cb 16
  // * 352 + 16 bytes into its own plane.
  const int border = bordered ? kImageBorder : 0;
  const int skipped_rows = bordered ? top : 0;
  const ImageSize whole{size.width + 2 * border, size.height + 2 * border};
  const int chroma_stride = whole.width / 2;
  const uint8_t* cb = data + whole.Area() + skipped_rows / 2 * chroma_stride + border / 2;
  return {{{data + skipped_rows * whole.width + border, size, whole.width},
           {cb, size.Halved(), chroma_stride},
           {cb + whole.Halved().Area(), size.Halved(), chroma_stride}}};
}

SourceFrame Nv12Source(const uint8_t* data, ImageSize size) {
  // Cb and Cr alternate in one plane. A chroma row has width / 2 pairs and so takes width bytes,
  // the same stride as luma; Cr starts one byte after Cb.
  const uint8_t* chroma = data + size.Area();
  return {
      {{data, size, size.width}, {chroma, size.Halved(), size.width, 2}, {chroma + 1, size.Halved(), size.width, 2}}};
}

DestinationFrame I420Destination(uint8_t* data, ImageSize size) {
  uint8_t* cb = data + size.Area();
  return {{{data, size}, {cb, size.Halved()}, {cb + size.Halved().Area(), size.Halved()}}};
}

// Sets every sample of the three planes to filter(source plane, row, column).
template <class Filter>
void FilterPlanes(const SourceFrame& source, const DestinationFrame& destination, Filter filter) {
  for (size_t i = 0; i < source.size(); ++i) {
    const SourcePlane plane = source[i];
    auto [out, size] = destination[i];
    for (int y = 0; y < size.height; ++y) {
      // The output pointer runs on from row to row, so destination planes have no padding. The
      // cast keeps the low 8 bits only, so a filter has to return 0 to 255.
      for (int x = 0; x < size.width; ++x) *out++ = static_cast<uint8_t>(filter(plane, y, x));
    }
  }
}

int BlockSum(const SourcePlane& plane, int top, int bottom, int left, int right) {
  return plane.At(top, left) + plane.At(top, right) + plane.At(bottom, left) + plane.At(bottom, right);
}

// Averages a 2x2 block. The rounding term is a parameter because the I420 routine rounds to
// nearest and the NV12 routine rounds down: a block sum of 43 gives (43 + 2) >> 2 = 11 in the
// first and 43 >> 2 = 10 in the second.
template <int kRounding>
int HalfSample(const SourcePlane& plane, int y, int x) {
  return (BlockSum(plane, 2 * y, 2 * y + 1, 2 * x, 2 * x + 1) + kRounding) >> 2;
}

// Picks samples without blending: positions 0, 1, 2, 3 read 0, 1, 3, 4, so the third sample of
// each group of three is dropped.
int TwoThirdsSample(const SourcePlane& plane, int y, int x) { return plane.At(3 * y / 2, 3 * x / 2); }

// Four samples become three: the first, the rounded mean of the middle two, the last.
int ThreeQuartersSample(const SourcePlane& plane, int y, int x) {
  // Where low and high are equal, BlockSum counts the same sample twice, so one formula serves
  // corners, edges and the middle. Row 4 is in the second group and has remainder 1, so it blends
  // source rows 5 and 6.
  constexpr int kLow[] = {0, 1, 3};
  constexpr int kHigh[] = {0, 2, 3};
  const int top = y / 3 * 4, left = x / 3 * 4;
  return (BlockSum(plane, top + kLow[y % 3], top + kHigh[y % 3], left + kLow[x % 3], left + kHigh[x % 3]) + 2) >> 2;
}

// Taps past the edge repeat the last sample.
struct MappedSample {
  const ConversionMap& map;

  int operator()(const SourcePlane& plane, int y, int x) const {
    const auto [row, fy] = map.row(y);
    const auto [column, fx] = map.column(x);
    // The limit is the size of the plane at hand, not of the map, since chroma planes are read
    // through the same map. Only the upper end is clamped.
    const int left = std::min(column, plane.size.width - 1), right = std::min(column + 1, plane.size.width - 1);
    const auto across = [&, fx = fx](int tap_row) {
      const int inside = std::min(tap_row, plane.size.height - 1);
      return plane.At(inside, left) * (kOneSample - fx) + plane.At(inside, right) * fx;
    };
    // Both weights are still in the product, hence the double shift, which rounds down. Samples 10
    // and 20 at fx = 512, fy = 0 give 15360 * 1024 >> 20 = 15. The largest product, 255 * 1024 *
    // 1024, still fits an int.
    return (across(row) * (kOneSample - fy) + across(row + 1) * fy) >> (2 * kFractionBits);
  }
};

// Cross-multiplies so that no remainder is lost: 640 to 320 is 1:2 because 640 * 1 == 320 * 2.
// Both dimensions have to match.
bool HasRatio(const ConversionMap& map, int numerator, int denominator) {
  return map.source().width * numerator == map.destination().width * denominator &&
         map.source().height * numerator == map.destination().height * denominator;
}

// The part that source and destination share when one is centred on the other.
struct Centring {
  explicit Centring(const ConversionMap& map)
      : copied{std::min(map.source().width, map.destination().width),
               std::min(map.source().height, map.destination().height)},
        cropped{map.source().width - copied.width, map.source().height - copied.height},
        padded{map.destination().width - copied.width, map.destination().height - copied.height} {}

  // One close dimension is enough. From 640x480 to 640x360 the width differs by 0, so the picture
  // is not scaled and loses 60 rows at the top and 60 at the bottom.
  bool Applies() const {
    return cropped.width + padded.width <= kCentringLimit || cropped.height + padded.height <= kCentringLimit;
  }

  // Has to stay the first member: the initialisers of the other two read it, and CentreI420
  // unpacks the three in this order.
  ImageSize copied;
  ImageSize cropped;  // what the source has more, both sides together
  ImageSize padded;   // what the destination has more
};

void CentrePlane(const SourcePlane& source, ImageSize skipped, const DestinationPlane& destination, ImageSize inset,
                 ImageSize copied, uint8_t background) {
  // Fills the whole plane first, so whatever the copied rows leave uncovered shows the background.
  std::memset(destination.data, background, destination.size.Area());
  for (int y = 0; y < copied.height; ++y) {
    std::memcpy(destination.data + (inset.height + y) * destination.size.width + inset.width,
                source.data + (skipped.height + y) * source.stride + skipped.width, copied.width);
  }
}

void CentreI420(const SourceFrame& source, const DestinationFrame& destination, const Centring& centring) {
  const auto& [copied, cropped, padded] = centring;
  // Luma 0 with both chroma planes at 128 makes the margins black.
  CentrePlane(source[0], cropped.Halved(), destination[0], padded.Halved(), copied, 0);
  const ImageSize chroma_inset{padded.width / 4, padded.height / 8 * 2};  // chroma moves down by pairs of rows
  for (size_t i : {1, 2}) {
    CentrePlane(source[i], cropped.Halved().Halved(), destination[i], chroma_inset, copied.Halved(), kNeutralChroma);
  }
}

// What one pair of chroma samples adds to luma: full-range BT.601 in 8-bit fixed point.
class Tint {
 public:
  // The factors are in 256ths, so 359 stands for about 1.402. For cb = 128 and cr = 228 red gains
  // 35900 >> 8 = 140, green loses 18300 >> 8 = 71 and blue stays.
  Tint(int cb, int cr)
      : red_(((cr - kNeutralChroma) * 359) >> 8),
        green_(-(((cb - kNeutralChroma) * 88 + (cr - kNeutralChroma) * 183) >> 8)),
        blue_(((cb - kNeutralChroma) * 454) >> 8) {}

  void WriteRgb565(int luma, uint8_t* pixel) const {
    const auto channel = [luma](int tint) { return std::clamp(luma + tint, 0, 255); };
    // Clamping comes before packing, or an overflowing channel would spill into its neighbour.
    // Channels 240, 29 and 100 become 30, 7 and 12, which pack to 0xF0EC; the low byte EC is
    // stored first on any host.
    const int value = (channel(red_) >> 3) << 11 | (channel(green_) >> 2) << 5 | channel(blue_) >> 3;
    pixel[0] = static_cast<uint8_t>(value);
    pixel[1] = static_cast<uint8_t>(value >> 8);
  }

 private:
  int red_, green_, blue_;
};

struct Rgb565Frame {
  static constexpr int kPixelBytes = 2;
  uint8_t* data;
  ImageSize size;

  uint8_t* Pixel(int y, int x) const { return data + (y * size.width + x) * kPixelBytes; }
};

void CentreRgb565(const SourceFrame& source, const Rgb565Frame& destination, const Centring& centring) {
  std::memset(destination.data, 0, destination.size.Area() * Rgb565Frame::kPixelBytes);
  const ImageSize skipped = centring.cropped.Halved(), inset = centring.padded.Halved();
  for (int y = 0; y < centring.copied.height; ++y) {
    for (int x = 0; x < centring.copied.width; ++x) {
      const int row = skipped.height + y, column = skipped.width + x;
      // Chroma is looked up by source position, not by destination position, so pixels keep their
      // own colour even when an odd number of rows or columns is skipped or inset.
      const Tint tint(source[1].At(row / 2, column / 2), source[2].At(row / 2, column / 2));
      tint.WriteRgb565(source[0].At(row, column), destination.Pixel(inset.height + y, inset.width + x));
    }
  }
}

// Samples chroma once for each 2x2 block of pixels and luma for each pixel. The loops count
// blocks, so the destination has to have even dimensions to be filled completely.
void MapRgb565(const SourceFrame& source, const Rgb565Frame& destination, const MappedSample& sample) {
  for (int row = 0; row < destination.size.height / 2; ++row) {
    for (int column = 0; column < destination.size.width / 2; ++column) {
      const Tint tint(sample(source[1], row, column), sample(source[2], row, column));
      for (int y : {2 * row, 2 * row + 1}) {
        for (int x : {2 * column, 2 * column + 1}) tint.WriteRgb565(sample(source[0], y, x), destination.Pixel(y, x));
      }
    }
  }
}

}  // namespace

void ConversionMap::Prepare(ImageSize source, ImageSize destination) {
  if (source == source_ && destination == destination_) return;
  rows_ = BuildSamplePositions(mapping_, source.height, destination.height);
  columns_ = BuildSamplePositions(mapping_, source.width, destination.width);
  source_ = source;
  destination_ = destination;
}

void ConvertI420Frame(const uint8_t* source, bool bordered, uint8_t* destination, const ConversionMap& map) {
  // Unlike the RGB565 routine, this one takes a bordered picture to start half a border down.
  const SourceFrame in = I420Source(source, map.source(), bordered, kImageBorder / 2);
  const DestinationFrame out = I420Destination(destination, map.destination());
  // The order matters: 32x32 to 16x16 also has the ratio 1:2, but it differs by only 16 and is
  // therefore cropped, not averaged. Equal sizes end here too, as a plain copy.
  if (const Centring centring(map); centring.Applies()) return CentreI420(in, out, centring);
  if (HasRatio(map, 1, 2)) return FilterPlanes(in, out, HalfSample<2>);
  if (HasRatio(map, 3, 4)) return FilterPlanes(in, out, ThreeQuartersSample);
  FilterPlanes(in, out, MappedSample{map});
}

void ConvertI420ToRgb565Frame(const uint8_t* source, bool bordered, uint8_t* destination, const ConversionMap& map) {
  const SourceFrame in = I420Source(source, map.source(), bordered, kImageBorder);
  const Rgb565Frame out{destination, map.destination()};
  if (const Centring centring(map); centring.Applies()) return CentreRgb565(in, out, centring);
  MapRgb565(in, out, MappedSample{map});
}

// Never centres, so even a change of two columns is resampled. A 1:2 or 3:4 ratio is still caught
// before the general filter.
void ConvertNv12Frame(const uint8_t* source, bool /*bordered*/, uint8_t* destination, const ConversionMap& map) {
  const SourceFrame in = Nv12Source(source, map.source());
  const DestinationFrame out = I420Destination(destination, map.destination());
  if (HasRatio(map, 1, 2)) return FilterPlanes(in, out, HalfSample<0>);
  if (HasRatio(map, 2, 3)) return FilterPlanes(in, out, TwoThirdsSample);
  if (HasRatio(map, 3, 4)) return FilterPlanes(in, out, ThreeQuartersSample);
  FilterPlanes(in, out, MappedSample{map});
}

// Has the signature of the other routines so that it can stand in for one of them; the destination
// keeps its contents.
void NoConversion(const uint8_t*, bool, uint8_t*, const ConversionMap&) {}

}  // namespace veltro
