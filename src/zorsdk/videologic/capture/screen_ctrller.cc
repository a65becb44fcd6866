#include "zorsdk/videologic/capture/screen_ctrller.h"

#include <utility>

namespace veltro {

bool CScreenCtrller::Start(const tagVideoQosParam&, IAVCamera* camera) {
  if (!camera) return false;
  camera->ForwardOp31(1);
  return Capture(*camera);
}

void CScreenCtrller::SetCaptureRegion(IAVCamera* camera, const tagRECT& region, uint32_t source) {
  {
    std::lock_guard lock(m_lock);
    m_settings.rcRegion = region;
    m_settings.dwSource = source;
  }
  if (camera && camera->IsCapturing()) Capture(*camera);
}

void CScreenCtrller::SetFrameRate(IAVCamera* camera, uint32_t frame_rate) {
  {
    std::lock_guard lock(m_lock);
    if (std::exchange(m_settings.nFrameRate, frame_rate) == frame_rate) return;
  }
  if (camera) Capture(*camera);
}

bool CScreenCtrller::Capture(IAVCamera& camera) {
  std::unique_lock lock(m_lock);
  const Settings settings = m_settings;
  lock.unlock();
  camera.SetScreenCapture(&settings.rcRegion, settings.dwSource, settings.nFrameRate);
  return camera.StartCapture();
}

}  // namespace veltro
