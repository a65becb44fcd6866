/*
 * Looks up the bytes per pixel of a format code and checks buffer sizes against them.
 */
#include "zorsdk/videologic/image/image_format.h"

namespace veltro {

std::optional<BytesPerPixel> GetBytesPerPixel(int32_t format) {
  static constexpr struct {
    int32_t format;
    BytesPerPixel bytes;
  } kSizes[] = {
      {kImageI420, {3, 2}},
      {4, {2, 1}},
      {8, {2, 1}},
      {16, {2, 1}},
      {32, {2, 1}},
      {kImageNv12, {3, 2}},
      {128, {3, 2}},
      {kImageRgb565, {2, 1}},
      {512, {3, 1}},
      {1024, {4, 1}},
      {kImageBorderedI420, {3, 2}},
  };
  for (const auto& row : kSizes) {
    if (row.format == format) return row.bytes;
  }
  return std::nullopt;
}

bool CheckImageSize(int width, int height, int size, int32_t format, bool exact) {
  const BytesPerPixel bytes = GetBytesPerPixel(format).value_or(BytesPerPixel{});
  // Multiplies before dividing, in 64 bits, because 3/2 is no whole number: 640x480 gives 460800,
  // and 3x3 gives 27 / 2 = 13, rounded down.
  const int64_t expected = int64_t{width} * height * bytes.numerator / bytes.denominator;
  return exact ? size == expected : size >= expected;
}

}  // namespace veltro
