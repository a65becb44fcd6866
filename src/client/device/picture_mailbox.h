#pragma once

#include <veltro/av/frame.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keel/pack.h"

namespace veltro::av {

// Carries pictures from media threads to the main thread. Each picture owns its buffer, and of each source only the
// newest waits, so a main thread that lags costs neither memory nor delay. Any thread; the lock guards both
// collections and is not held while pixels are copied.
class PictureMailbox {
 public:
  struct Picture {
    VideoFrameDesc desc;
    std::vector<uint8_t> pixels;

    // The frame points into this picture.
    VideoFrame AsFrame(std::string identifier);
  };

  // True when nothing was waiting for that source, so that the caller must see to a Take.
  [[nodiscard]] bool Put(uint64_t source, const VideoFrameDesc& desc, ByteSpan pixels);
  std::optional<Picture> Take(uint64_t source);
  // Gives back a picture's buffer for a later Put.
  void Recycle(Picture picture);

 private:
  // Further buffers are freed.
  static constexpr size_t kMaxSpareBuffers = 16;

  std::vector<uint8_t> TakeSpareBuffer();

  std::mutex mutex_;
  std::map<uint64_t, Picture> waiting_;
  std::vector<std::vector<uint8_t>> spare_buffers_;
};

}  // namespace veltro::av
