// The rows that ability masks and the server's selections speak of: bit i stands for row i.
#pragma once

#include <cstdint>

#include "avox/video_records.h"
#include "base/log_repeats.h"
#include "keel/pack.h"
#include "zorsdk/videologic/qos/push_formats.h"

#define QOS_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "CVideoQosStrategy", __VA_ARGS__)
// A line on what the server pushed, told as `repeats` tells of each set of its values.
#define QOS_LOG_EACH(repeats, ...) VELTRO_LOG_EACH_VALUE(repeats, ::veltro::kLogTrace, "CVideoQosStrategy", __VA_ARGS__)

namespace veltro {

inline constexpr uint32_t kRowsOf160x120And192x144 = 0x0F0F;
inline constexpr uint32_t kRowsUpTo320x240 = 0x0FFF;
inline constexpr uint32_t kRowsUpTo480x360 = 0xFFFF;  // all that VP8 has
inline constexpr uint32_t kRowsUpTo640x480 = 0x0FFFFF;
inline constexpr uint32_t kRowsUpTo960x540 = 0xFFFFFF;
inline constexpr uint32_t kAllRows = 0xFFFFFFFF;

// The rows of the largest size that fits into the entry's; none if it is smaller than all.
uint32_t RowsOfSize(const tagVideoEncInfo& entry);

// Sets the streams that a pushed selection names for `codec`. False, and nothing changes, when it names none.
bool ApplySelection(ByteSpan selection, uint32_t codec, tagVideoQosParam& param, LogRepeats& repeats);

}  // namespace veltro
