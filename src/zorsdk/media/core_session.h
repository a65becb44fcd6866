#pragma once

#include <cstdint>
#include <optional>

#include "keel/ref_count.h"

namespace veltro {

// The video mode in which the camera stream follows the strategy for shared content.
inline constexpr uint32_t kVideoModeShare = 3;

// What the audio and the video logic need of the session that owns them, and through it of each other. They hold it
// weakly. Any thread, with no lock held; the first three may also be called while the logic is being created.
class ICoreSession : public virtual CRefCountSafe {
 public:
  virtual uint32_t GetVideoMode() const = 0;
  virtual bool IsPBMode() const = 0;
  virtual bool GetExtFlag() const = 0;

  // Goes to the audio logic, if there is one.
  virtual void SetSubVideoAudio(bool on) = 0;

  // These go to the video logic, if there is one.
  virtual std::optional<uint32_t> GetSubVideoSrcType() = 0;
  virtual void EnableVirtualSonde(bool on) = 0;
};

}  // namespace veltro
