/*
 * Works out, for one dimension of a plane, which source samples make up each destination sample
 * and with what weights. The constructor turns sample positions into either two-tap entries or
 * four-tap cubic ones. Two-tap axes are then also cut into shuffle blocks, which are built from
 * the finished entries and so have to come last. Tap positions are moved inward at the ends of the
 * source, so the passes need no edge handling of their own.
 */
#include "zorsdk/videologic/image/filter_axis.h"

#include <algorithm>

#include "zorsdk/videologic/image/sample_positions.h"

namespace veltro {
namespace {

using Weights = std::array<int16_t, kMaxTaps>;
using Positions = std::vector<SamplePosition>;

// The coefficients are given, not derived from a: their last bits decide entries that fall on a whole number.
struct KeysCoefficients {
  // near2 and far1 are stored without their minus sign; MakeKernel subtracts them.
  double near3, near2;
  double far3, far2, far1, far0;
};

constexpr CubicKernel MakeKernel(const KeysCoefficients& c) {
  CubicKernel kernel{};
  for (size_t i = 0; i < kernel.size(); ++i) {
    const double t = static_cast<double>(i) / kOneSample;
    const double weight =
        t < 1 ? (t * c.near3 - c.near2) * t * t + 1 : ((c.far3 * t + c.far2) * t - c.far1) * t + c.far0;
    // The cast drops the fraction towards zero. Entry 0 is exactly 1 << 14, and at half a sample
    // the enlarging kernel gives 0.58125 * 16384 = 9523.2, stored as 9523.
    kernel[i] = static_cast<int16_t>(weight * (1 << kCubicBits));
  }
  return kernel;
}

constexpr CubicKernel kKernelUp = MakeKernel({1.35, 2.35, -0.65, 3.25, 5.2, 2.6});
constexpr CubicKernel kKernelDown = MakeKernel({1.15, 2.15, -0.85, 4.25, 6.8, 3.4});

void FillLinear(FilterAxis& axis, const Positions& positions, int source) {
  // The second tap must exist, so a position on or past the last sample becomes the pair before it
  // with all weight on the second. For 8 samples, index 7 turns into first 6 with fraction 1024. A
  // single sample has no such pair.
  const SamplePosition last_sample = source == 1 ? SamplePosition{} : SamplePosition{source - 2, kOneSample};
  for (SamplePosition position : positions) {
    if (position.index >= source - 1) position = last_sample;
    axis.first.push_back(static_cast<int16_t>(position.index));
    axis.fractions.push_back(static_cast<int16_t>(position.fraction));
  }
}

ShuffleBlock MakeBlock(const FilterAxis& axis, int column, int source) {
  constexpr int kStoredGroups[] = {0, 2, 1, 3};
  ShuffleBlock block{.column = static_cast<int16_t>(column), .fits = true};
  for (int slot = 0; slot < ShuffleBlock::kGroups; ++slot) {
    const int start = column + kStoredGroups[slot] * ShuffleBlock::kGroupColumns;
    // Pulls the window back so that its 16 bytes end inside the row. In a row of 100, a group
    // starting at 90 gets window 84, and its first pair has the offsets 6 and 7.
    const int window = std::min<int>(axis.first[start], source - ShuffleBlock::kWindow);
    block.windows[slot] = static_cast<int16_t>(window);
    for (int i = 0; i < ShuffleBlock::kGroupColumns; ++i) {
      const int offset = axis.first[start + i] - window;
      // Columns two samples apart reach offsets 14 and 15 and just fit; three apart they reach 21
      // and do not.
      block.fits = block.fits && offset + 1 < ShuffleBlock::kWindow;
      block.pairs[slot][2 * i] = static_cast<uint8_t>(offset);
      block.pairs[slot][2 * i + 1] = static_cast<uint8_t>(offset + 1);
      block.fractions[slot][i] = axis.fractions[start + i];
    }
  }
  return block;
}

void FillBlocks(FilterAxis& axis, int source) {
  if (source < ShuffleBlock::kWindow || axis.size() < ShuffleBlock::kColumns) return;
  // The last block overlaps the one before it rather than pass the end of the row.
  for (int column = 0; column < axis.size(); column += ShuffleBlock::kColumns) {
    // An axis of 40 columns gets blocks at 0 and 8; columns 8 to 31 are in both, with the same
    // values.
    axis.blocks.push_back(MakeBlock(axis, std::min(column, axis.size() - ShuffleBlock::kColumns), source));
  }
}

// Weights for the samples index - 1 to index + 2.
Weights CubicWeights(const CubicKernel& kernel, int fraction) {
  // The distances are 1 + f, f, 1 - f and 2 - f. All but the second are read one entry early,
  // because at fraction 0 the last would be entry 2048, one past the table. The fraction has to be
  // below 1024.
  return {kernel[1023 + fraction], kernel[fraction], kernel[1023 - fraction], kernel[2047 - fraction]};
}

Weights LinearWeights(int fraction) {
  // Brings 1024ths to the cubic scale of 2^14: fraction 256 gives 12288 and 4096.
  constexpr int kShift = kCubicBits - kFractionBits;
  return {0, static_cast<int16_t>((kOneSample - fraction) << kShift), static_cast<int16_t>(fraction << kShift), 0};
}

// Moves the four taps inside the source; the weight of a tap outside goes to the nearest sample.
void AddCubicTaps(FilterAxis& axis, int index, const Weights& weights, int source) {
  const int first = std::max(0, std::min(index - 1, source - kMaxTaps));
  Weights moved{};
  // Adding, not assigning, keeps the sum of the weights when taps collapse. For 10 samples and
  // index 9, first is 6 and the taps 8, 9, 10, 11 land in slots 2, 3, 3, 3.
  for (int tap = 0; tap < kMaxTaps; ++tap) moved[std::clamp(index - 1 + tap, 0, source - 1) - first] += weights[tap];
  axis.first.push_back(static_cast<int16_t>(first));
  axis.weights.push_back(moved);
}

void FillCubic(FilterAxis& axis, const Positions& positions, int source) {
  const int size = static_cast<int>(positions.size());
  // For an axis with a single sample on either side the scale becomes the size itself. The margin
  // then covers the axis and all of its weights are linear.
  const float scale = source > 1 && size > 1 ? CornerScale(source, size) : static_cast<float>(size);
  const int margin = static_cast<int>(scale + 0.9999);
  const CubicKernel& kernel = scale > 1 ? kKernelUp : kKernelDown;
  for (int x = 0; x < size; ++x) {
    const auto [index, fraction] = positions[x];
    const bool interior = x >= margin && x < size - margin;
    AddCubicTaps(axis, index, interior ? CubicWeights(kernel, fraction) : LinearWeights(fraction), source);
  }
}

}  // namespace

const CubicKernel& CubicKernelUp() { return kKernelUp; }
const CubicKernel& CubicKernelDown() { return kKernelDown; }

FilterAxis::FilterAxis(ScaleFilter filter, int source, int destination) {
  const bool centred = filter == ScaleFilter::kCentred;
  Positions positions =
      BuildSamplePositions(centred ? AxisMapping::kCentres : AxisMapping::kCorners, source, destination);
  // Requires at least one destination sample, as back() of an empty vector is undefined.
  if (!centred) positions.back().fraction = 0;  // the last sample is taken as it is

  if (filter == ScaleFilter::kBicubic) {
    taps = kMaxTaps;
    FillCubic(*this, positions, source);
  } else {
    FillLinear(*this, positions, source);
    FillBlocks(*this, source);
  }
}

}  // namespace veltro
