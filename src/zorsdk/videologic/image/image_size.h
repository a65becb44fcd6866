#pragma once

namespace veltro {

// The largest width or height that is scaled or converted.
inline constexpr int kMaxImageDimension = 2560;

struct ImageSize {
  int width = 0;
  int height = 0;

  constexpr int Area() const { return width * height; }
  constexpr ImageSize Halved() const { return {width / 2, height / 2}; }
  constexpr bool InRange() const {
    return width > 0 && height > 0 && width <= kMaxImageDimension && height <= kMaxImageDimension;
  }
  // Whether a 4:2:0 frame of this size can be scaled. Ask before allocating for a size that came from outside.
  constexpr bool Scalable() const { return InRange() && width % 2 == 0 && height % 2 == 0; }
  bool operator==(const ImageSize&) const = default;
};

}  // namespace veltro
