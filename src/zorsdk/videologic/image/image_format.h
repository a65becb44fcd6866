#pragma once

#include <cstdint>
#include <optional>

namespace veltro {

// The format codes that ImageConverter::Convert converts. The codes 4, 8, 16, 32, 128, 512 and 1024 have a size and
// nothing more: frames of them can only be copied.
enum ImageFormat : int32_t {
  kImageI420 = 1,
  kImageNv12 = 64,
  kImageRgb565 = 256,  // 16-bit little-endian pixels
  // A picture inside an I420 frame that is kImageBorder samples larger on every side. The buffer holds that whole
  // frame, but its stated size counts the picture alone.
  kImageBorderedI420 = 2048,
};

inline constexpr int kImageBorder = 32;

struct BytesPerPixel {
  int numerator = 0;
  int denominator = 1;
};

// Empty for an unknown code.
std::optional<BytesPerPixel> GetBytesPerPixel(int32_t format);

// Whether `size` is exactly, or else at least, that of such a frame. A frame of an unknown code has the size 0.
bool CheckImageSize(int width, int height, int size, int32_t format, bool exact);

}  // namespace veltro
