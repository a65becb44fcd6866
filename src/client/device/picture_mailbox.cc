/*
 * Copies each picture into a reused buffer and swaps it into the map, so that the lock covers only
 * moves of vectors. Buffers travel from Put to Take to Recycle and back to the next Put through
 * the spare list.
 */
#include "client/device/picture_mailbox.h"

#include <utility>

namespace veltro::av {

VideoFrame PictureMailbox::Picture::AsFrame(std::string identifier) {
  return {std::move(identifier), desc, static_cast<uint32_t>(pixels.size()), pixels.data()};
}

bool PictureMailbox::Put(uint64_t source, const VideoFrameDesc& desc, ByteSpan pixels) {
  Picture picture{desc, TakeSpareBuffer()};
  picture.pixels.assign(pixels.begin(), pixels.end());
  {
    const std::lock_guard lock(mutex_);
    const auto [slot, is_first] = waiting_.try_emplace(source);
    // try_emplace keeps an older picture in its slot. After the swap the slot holds the new one
    // and `picture` the old.
    std::swap(slot->second, picture);
    if (is_first) return true;
  }
  // Must follow the scope above: Recycle locks the same mutex, which is not recursive.
  Recycle(std::move(picture));
  return false;
}

std::optional<PictureMailbox::Picture> PictureMailbox::Take(uint64_t source) {
  const std::lock_guard lock(mutex_);
  auto slot = waiting_.extract(source);
  return slot ? std::optional(std::move(slot.mapped())) : std::nullopt;
}

void PictureMailbox::Recycle(Picture picture) {
  const std::lock_guard lock(mutex_);
  if (spare_buffers_.size() < kMaxSpareBuffers) spare_buffers_.push_back(std::move(picture.pixels));
}

std::vector<uint8_t> PictureMailbox::TakeSpareBuffer() {
  const std::lock_guard lock(mutex_);
  if (spare_buffers_.empty()) return {};
  std::vector<uint8_t> buffer = std::move(spare_buffers_.back());
  spare_buffers_.pop_back();
  return buffer;
}

}  // namespace veltro::av
