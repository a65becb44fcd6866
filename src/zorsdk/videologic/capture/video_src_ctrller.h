#pragma once

#include <veltro/av/camera.h>

#include <cstdint>

#include "avox/video_records.h"
#include "keel/ref_count.h"

namespace veltro {

// Knows what to capture and how to start it. It holds no capture device: each call is given one, which may be null.
class IVideoSrcCtrller : public CRefCountSafe {
 public:
  static constexpr uint32_t kSrcCamera = 1;
  static constexpr uint32_t kSrcScreen = 2;

  virtual uint32_t GetSrcType() const = 0;
  virtual bool CanStart() const = 0;
  virtual bool Start(const tagVideoQosParam& param, IAVCamera* camera) = 0;
};

}  // namespace veltro
