/*
 * Stores the host's preview callback and its wishes for size and format, and answers questions
 * about them from other threads. The setters and the reader's queries share one lock, and ParamFor
 * gives a copy that stays valid after the lock is released. The list holds either one wish for all
 * devices or one wish per device id, never both.
 */
#include "client/device/video_preview.h"

#include <veltro/av/error.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "client/common/client_log.h"

namespace veltro::av {
namespace {

// Guards the callback and the wishes of every preview. A lock of their own would make the exported classes uncopyable,
// and this one is only ever held for a short search.
constinit std::mutex g_preview_mutex;

}  // namespace

void AVSupportVideoPreview::SetPreviewCallback(VideoFrameCallback callback, void* custom_data) {
  CLIENT_INFO("SetPreviewCallback. PreviewCallback = %p, custom_data = %p.", reinterpret_cast<void*>(callback),
              custom_data);
  const std::lock_guard lock(g_preview_mutex);
  preview_callback_ = callback;
  preview_custom_data_ = custom_data;
}

void* AVSupportVideoPreview::GetPreviewCustomData() const {
  CLIENT_INFO("GetPreviewCustomData. preview_custom_data_ = %p.", preview_custom_data_);
  return preview_custom_data_;
}

int AVSupportVideoPreview::SetPreviewParam(std::string device_id, uint32_t width, uint32_t height,
                                           ColorFormat color_format) {
  CLIENT_INFO("SetPreviewParam. device_id = %s, width = %u, height = %u, color_format = %d.", device_id.c_str(), width,
              height, color_format);
  PreviewParam param{std::move(device_id), width, height, color_format, /*is_valid=*/1};
  {
    const std::lock_guard lock(g_preview_mutex);
    // An empty id means all devices. Going to or from that state clears the list: after wishes for
    // A and B, an empty id leaves one entry, and a later wish for A replaces that one.
    const bool was_for_all = std::exchange(is_for_all_devices_, param.device_id.empty());
    if (was_for_all || is_for_all_devices_) preview_params_.clear();
    // A second wish for the same id overwrites the first, so ParamFor finds at most one match.
    const auto same = std::ranges::find(preview_params_, param.device_id, &PreviewParam::device_id);
    if (same != preview_params_.end()) {
      *same = std::move(param);
      return AV_OK;
    }
    preview_params_.push_back(std::move(param));
  }
  CLIENT_INFO("SetPreviewParam. OK.");
  return AV_OK;
}

bool VideoPreviewReader::HasCallback(const AVSupportVideoPreview& preview) {
  const std::lock_guard lock(g_preview_mutex);
  return preview.preview_callback_ != nullptr;
}

std::optional<AVSupportVideoPreview::PreviewParam> VideoPreviewReader::ParamFor(const AVSupportVideoPreview& preview,
                                                                                const std::string& identifier) {
  const std::lock_guard lock(g_preview_mutex);
  if (!preview.preview_callback_) return std::nullopt;
  for (const auto& param : preview.preview_params_) {
    if (preview.is_for_all_devices_ || param.device_id == identifier) return param;
  }
  return std::nullopt;
}

void VideoPreviewReader::Show(const AVSupportVideoPreview& preview, VideoFrame& frame) {
  // The lock is not taken here: it is not recursive, and a callback that calls SetPreviewCallback
  // or SetPreviewParam would lock it a second time on the same thread.
  if (preview.preview_callback_) preview.preview_callback_(&frame, preview.preview_custom_data_);
}

}  // namespace veltro::av
