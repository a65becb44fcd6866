#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace veltro {

enum class ScaleFilter {
  kBilinear,  // corners aligned
  kBicubic,   // corners aligned, bilinear near the edges
  kCentred,   // bilinear, pixel centres aligned
};

inline constexpr int kCubicBits = 14;
inline constexpr int kMaxTaps = 4;

// Keys' cubic convolution kernel: entry i is the weight at the distance i / 1024, times 2^14.
using CubicKernel = std::array<int16_t, 2048>;
const CubicKernel& CubicKernelUp();    // a = -0.65, for enlarging
const CubicKernel& CubicKernelDown();  // a = -0.85, for reducing

// 32 columns of a two-tap axis, laid out for byte shuffles. Each group of 8 columns finds all its sample pairs in one
// window of 16 source bytes. Groups are stored in the order 0, 2, 1, 3, which packing the two halves undoes.
struct alignas(32) ShuffleBlock {
  static constexpr int kColumns = 32;
  static constexpr int kGroups = 4;
  static constexpr int kGroupColumns = 8;
  static constexpr int kWindow = 16;

  uint8_t pairs[kGroups][kWindow];
  int16_t fractions[kGroups][kGroupColumns];
  int16_t windows[kGroups];
  int16_t column;
  bool fits;  // false when a group's pairs lie further apart than a window
};

// The taps of one pass. Destination sample x is made of the `taps` source samples from first[x] on. They all lie
// inside the source, unless that is shorter than `taps`; then those outside have no weight.
struct FilterAxis {
  FilterAxis() = default;
  FilterAxis(ScaleFilter filter, int source, int destination);

  int size() const { return static_cast<int>(first.size()); }
  bool cubic() const { return taps == kMaxTaps; }

  int taps = 2;
  std::vector<int16_t> first;
  std::vector<int16_t> fractions;                      // two taps: the second one's weight, of 1024
  std::vector<ShuffleBlock> blocks;                    // two taps: cover the axis, or empty when it is too short
  std::vector<std::array<int16_t, kMaxTaps>> weights;  // four taps: of 2^14
};

}  // namespace veltro
