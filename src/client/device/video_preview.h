#pragma once

#include <veltro/av/video_device.h>

#include <optional>
#include <string>

namespace veltro::av {

// What the host has asked of a device's preview. Any thread: the setters take the same lock.
class VideoPreviewReader {
 public:
  static bool HasCallback(const AVSupportVideoPreview& preview);
  // Nothing without a callback, or when no wish applies to that identifier.
  static std::optional<AVSupportVideoPreview::PreviewParam> ParamFor(const AVSupportVideoPreview& preview,
                                                                     const std::string& identifier);
  // Calls the callback, if there is one. Main thread.
  static void Show(const AVSupportVideoPreview& preview, VideoFrame& frame);
};

}  // namespace veltro::av
