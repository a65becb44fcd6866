#include "zorsdk/videologic/image_list.h"

#include <algorithm>

#include "zorsdk/videologic/video_frame.h"

namespace veltro {
namespace {

constexpr int32_t kMaxRowBytes = 4 * kMaxVideoFrameSide;

bool IsSound(const tagBITMAP& image) {
  return image.bmBits && image.bmWidthBytes > 0 && image.bmWidthBytes <= kMaxRowBytes && image.bmHeight > 0 &&
         image.bmHeight <= kMaxVideoFrameSide;
}

}  // namespace

bool ImageList::Add(std::span<const tagBITMAP> images) {
  if (!std::ranges::all_of(images, IsSound)) return false;
  std::lock_guard lock(mutex_);
  for (tagBITMAP image : images) {
    const size_t bytes = static_cast<size_t>(image.bmWidthBytes) * static_cast<size_t>(image.bmHeight);
    image.bmBits = pixels_.emplace_back(image.bmBits, image.bmBits + bytes).data();
    headers_.push_back(image);
  }
  return true;
}

std::vector<tagBITMAP> ImageList::Get() const {
  std::lock_guard lock(mutex_);
  return headers_;
}

}  // namespace veltro
