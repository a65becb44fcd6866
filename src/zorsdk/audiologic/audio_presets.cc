/*
 * Turns a preset table into the mask the member offers, and the server's mask back into an entry
 * of the table given, into which the returned pointer points.
 */
#include "zorsdk/audiologic/audio_presets.h"

#include <algorithm>
#include <array>
#include <bit>

namespace veltro {
namespace {

constexpr size_t kMaskSize = sizeof(uint16_t);

}  // namespace

CBIBuffer OfferPresets(std::span<const AudioPreset> presets) {
  CBIBuffer mask(kMaskSize);
  for (const AudioPreset& preset : presets) mask[preset.bit / 8] |= 1 << preset.bit % 8;
  return mask;
}

const AudioPreset* ChoosePreset(std::span<const AudioPreset> presets, ByteSpan mask) {
  std::array<uint8_t, kMaskSize> bytes{};
  std::copy_n(mask.begin(), std::min(mask.size(), kMaskSize), bytes.begin());
  // 0x0802 has a bit width of 12, so bit 11 is looked up. An empty mask gives -1, which matches no
  // entry.
  const int highest = static_cast<int>(std::bit_width(LoadInteger<uint16_t>(bytes.data(), kLittleEndian))) - 1;
  const auto found = std::ranges::find(presets, highest, &AudioPreset::bit);
  return found == presets.end() ? nullptr : &*found;
}

}  // namespace veltro
