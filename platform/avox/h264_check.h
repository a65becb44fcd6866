#pragma once

#include <cstdint>
#include <span>

namespace veltro::avox {

// Whether an H.264 frame in Annex B form keeps to what this engine sends: baseline slices and parameter sets, a
// sequence set only in a key frame, and sizes within kMaxVideoSide. The decoder allocates whatever a sequence set
// announces, and has far more code than these need, so nothing else reaches it.
bool IsAcceptableH264(std::span<const uint8_t> frame);

}  // namespace veltro::avox
