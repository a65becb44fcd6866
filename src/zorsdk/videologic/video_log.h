#pragma once

#include "base/log.h"

// The camera stream's lines. The second stream writes under the engine's own tag.
#define VIDEO_LOG(...) VELTRO_LOG(::veltro::kLogTrace, "CZorVideoLogic", __VA_ARGS__)
