#pragma once

#include <veltro/av/camera.h>

#include <cstdint>

#include "keel/pack.h"

namespace veltro {

// The stream that a picture belongs to.
enum class VideoKind : uint32_t { kCamera = 1, kSecondStream = 2 };

// What a stream is captured from.
inline constexpr uint32_t kVideoSrcNone = 0;
inline constexpr uint32_t kVideoSrcCamera = 1;
inline constexpr uint32_t kVideoSrcScreen = 2;
inline constexpr uint32_t kVideoSrcSecondCamera = 3;

// Under this user id a render of the second stream shows what the member itself captures.
inline constexpr uint64_t kPreviewUin = 0;

// Takes the pictures of the members it is registered for, on a media thread. Removing or replacing a render waits for
// these calls, so they must not wait for the main thread, nor take a lock that is held while renders are changed.
class IAVVideoRender {
 public:
  // Comes before each picture, with its format (RGB24, or else I420) and size; change them to what is wanted. A size is
  // rounded up to even numbers of at least 4, and 0 by 0 keeps the picture's own. A picture that cannot be scaled to
  // the size is dropped.
  virtual void CheckFormat(uint64_t uin, VideoKind kind, bool& rgb24, tagSIZE& size, uint8_t flag) = 0;
  // The picture, in the format asked for and exactly as long as that and `size` make it, is lent for the call.
  // `src_type` is what this member captures on that kind of stream.
  virtual void DoRender(uint64_t uin, VideoKind kind, ByteSpan picture, tagSIZE size, uint8_t flag,
                        uint32_t src_type) = 0;

 protected:
  ~IAVVideoRender() = default;
};

}  // namespace veltro
