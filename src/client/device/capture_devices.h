// The sources of the member's own video: the cameras and the host's external capture.
#pragma once

#include <veltro/av/video_device.h>

#include <cstdint>
#include <vector>

#include "client/device/device_host.h"
#include "client/device/device_impl.h"
#include "client/device/picture_mailbox.h"
#include "client/device/report_period.h"
#include "zorsdk/videologic/frame_adapter.h"

namespace veltro::av {

class AVCameraDeviceWin;

// The frame-data callback with which both kinds begin. Its custom data is the room's IMediaPath.
void EncoderFrameCallback(VideoFrame* frame, void* custom_data);

// Main thread, but for OnCaptureFrame.
class AVCameraDeviceImpl final : public DeviceOf<AVCameraDevice> {
 public:
  AVCameraDeviceImpl(AVDeviceMgrImpl& mgr, AVCameraDeviceWin& driver, const Info& info);
  ~AVCameraDeviceImpl() override;

  int Enable(bool is_select) override;
  // Takes back what a selection asked of the room and the encoder, when the camera did not open or has gone.
  void StopSending();

  // On the capture thread, which has ended before the driver lets go of this device.
  void OnCaptureFrame(VideoFrame frame);

 private:
  void Preview(const VideoFrame& frame);
  void DoRenderInternal();

  AVCameraDeviceWin& driver_;
  const CScopePtr<IMediaPath> path_;
  IZorVideoLogic& logic_;
  PictureMailbox mailbox_;

  // The capture thread's.
  std::vector<uint8_t> editable_picture_;
  CFrameAdapter preview_adapter_;
  ReportPeriod report_period_;
  int camera_frame_count_ = 0;

  WeakOwner<AVCameraDeviceImpl> weak_{this};
};

// Main thread, but for OnCaptureFrame, which touches only the frame-data callback and the media path.
class AVExternalCaptureImpl final : public DeviceOf<AVExternalCapture> {
 public:
  explicit AVExternalCaptureImpl(AVDeviceMgrImpl& mgr);

  int Enable(bool is_select) override;
  void Close() override;
  int OnCaptureFrame(VideoFrame& frame) override;

 private:
  const CScopePtr<IMediaPath> path_;
};

}  // namespace veltro::av
