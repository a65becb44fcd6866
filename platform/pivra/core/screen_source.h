#pragma once

#include <memory>

#include "pivra/core/frame_source.h"

namespace veltro::pivra {

// The X screen, or one window of it, read through shared memory. Throws SourceError when there is no display, or the
// region cannot be read.
std::unique_ptr<FrameSource> OpenScreen(const CaptureSettings& settings);

}  // namespace veltro::pivra
