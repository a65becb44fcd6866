#pragma once

#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "avox/video_records.h"
#include "keel/pack.h"

namespace veltro {

// Copies of the pictures that are laid over the video. It only grows. Any thread; the lock guards both lists.
class ImageList {
 public:
  // False, and none is added, when one has no pixels or an impossible size.
  bool Add(std::span<const tagBITMAP> images);
  // Their pixels live as long as this object.
  std::vector<tagBITMAP> Get() const;

 private:
  mutable std::mutex mutex_;
  std::vector<tagBITMAP> headers_;
  std::deque<CBIBuffer> pixels_;
};

}  // namespace veltro
