#pragma once

#include <mutex>

#include "zorsdk/videologic/capture/video_src_ctrller.h"

namespace veltro {

// Remembers what of the screen to capture, and how often. Any thread; the lock guards the settings and is never held
// across a call of the camera.
class CScreenCtrller : public IVideoSrcCtrller {
 public:
  uint32_t GetSrcType() const override { return kSrcScreen; }
  bool CanStart() const override { return true; }
  bool Start(const tagVideoQosParam& param, IAVCamera* camera) override;

  // Restarts a running capture with the new region.
  void SetCaptureRegion(IAVCamera* camera, const tagRECT& region, uint32_t source);
  // A new rate starts capture, whether or not it was running.
  void SetFrameRate(IAVCamera* camera, uint32_t frame_rate);

 private:
  struct Settings {
    tagRECT rcRegion;
    uint32_t dwSource = 0;
    uint32_t nFrameRate = 5;
  };

  bool Capture(IAVCamera& camera);

  std::mutex m_lock;
  Settings m_settings;
};

}  // namespace veltro
