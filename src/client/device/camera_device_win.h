#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "client/device/capture_devices.h"
#include "keel/sync.h"
#include "zorsdk/videologic/video_sink.h"

namespace veltro::av {

// Drives the video logic's one capture for all camera devices: it opens and closes them, turns the logic's reports into
// the manager's completions, and hands each picture to the device that is open. Main thread, but for the sink's three
// operations, which only post or read open_camera_.
class AVCameraDeviceWin {
 public:
  AVCameraDeviceWin(AVDeviceMgrImpl& mgr, IZorVideoLogic& logic);
  // Closes the camera, and waits for a picture under way.
  ~AVCameraDeviceWin();

  // After AV_OK the outcome reaches the manager's OnDeviceOperation.
  int EnableCamera(AVCameraDeviceImpl& camera, bool is_select);
  // Closes the camera if it is open or opening, without a completion.
  void Abandon(const AVCameraDeviceImpl& camera);

  void OnOpenCamera(int32_t ret_code, int32_t camera_id);
  void OnCloseCamera(int32_t ret_code, int32_t camera_id);
  void OnCaptureFrame(ByteSpan picture, tagSIZE size, uint8_t engine_value);

 private:
  std::optional<int32_t> IndexOf(const AVCameraDeviceImpl& camera) const;
  int Request(AVCameraDeviceImpl* reported_camera, int32_t camera_id, bool is_select);
  void OnReport(bool is_open, int32_t ret_code, int32_t camera_id);

  AVDeviceMgrImpl& mgr_;
  IZorVideoLogic& logic_;
  // Whose reports are due, in order; null for one that the host did not ask for. A report's own index may be stale.
  std::deque<CScopePtr<AVCameraDeviceImpl>> awaited_;
  kl::Guarded<CScopePtr<AVCameraDeviceImpl>> open_camera_;
  WeakOwner<AVCameraDeviceWin> weak_{this};
  CKLRefSinkPtr<CCameraDeviceSink<AVCameraDeviceWin>> sink_{this};
};

}  // namespace veltro::av
