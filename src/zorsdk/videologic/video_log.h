#pragma once

#include "base/log.h"
#include "base/log_repeats.h"

// The camera stream's lines. The second stream writes under the engine's own tag.
#define VIDEO_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "CZorVideoLogic", __VA_ARGS__)
// A line that the same call may write again and again, told as `repeats` tells of each set of its values.
#define VIDEO_LOG_EACH(repeats, ...) VELTRO_LOG_EACH_VALUE(repeats, ::veltro::kLogTrace, "CZorVideoLogic", __VA_ARGS__)
