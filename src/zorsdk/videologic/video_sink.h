// How the video logic reaches the layers above it.
#pragma once

#include <veltro/av/camera.h>

#include <cstdint>
#include <string>

#include "keel/pack.h"
#include "keel/weak_ref.h"

namespace veltro {

// The session's side.
class IVideoSink : public CRefCountSafe {
 public:
  // Never raised: the outcome of opening and closing a camera goes to the ICameraDeviceSink.
  virtual void VideoLogic_OnDeviceStart(const std::string& device_id, int32_t result) = 0;
  virtual void VideoLogic_OnDeviceStop(const std::string& device_id, int32_t result) = 0;
  // A block of the second stream, to be sent to the room. Called on the encoder's thread, with no lock held.
  virtual void VideoLogic_OnSubVideoData(ByteSpan block) = 0;
};

template <class Host>
struct CVideoSink final : CKLRefSink<IVideoSink, Host> {
  void VideoLogic_OnDeviceStart(const std::string& device_id, int32_t result) override {
    this->Forward(&Host::VideoLogic_OnDeviceStart, device_id, result);
  }
  void VideoLogic_OnDeviceStop(const std::string& device_id, int32_t result) override {
    this->Forward(&Host::VideoLogic_OnDeviceStop, device_id, result);
  }
  void VideoLogic_OnSubVideoData(ByteSpan block) override { this->Forward(&Host::VideoLogic_OnSubVideoData, block); }
};

// The client's side: what the camera does. Called with no lock held. A call under way when the sink is replaced holds
// a reference and runs to its end.
class ICameraDeviceSink : public CRefCountSafe {
 public:
  // On the work thread, once for each EnableCamera that answered 0. The result is a public result code.
  virtual void OnOpenCamera(int32_t result, int32_t camera_index) = 0;
  virtual void OnCloseCamera(int32_t result, int32_t camera_index) = 0;
  // On the capture thread: an I420 picture, lent for the call. It is sent only if it is given to InputCaptureFrame.
  virtual void OnCaptureFrame(ByteSpan picture, tagSIZE size, uint8_t flag) = 0;
};

template <class Host>
struct CCameraDeviceSink final : CKLRefSink<ICameraDeviceSink, Host> {
  void OnOpenCamera(int32_t result, int32_t camera_index) override {
    this->Forward(&Host::OnOpenCamera, result, camera_index);
  }
  void OnCloseCamera(int32_t result, int32_t camera_index) override {
    this->Forward(&Host::OnCloseCamera, result, camera_index);
  }
  void OnCaptureFrame(ByteSpan picture, tagSIZE size, uint8_t flag) override {
    this->Forward(&Host::OnCaptureFrame, picture, size, flag);
  }
};

// Sees each camera picture before the ICameraDeviceSink does, on the capture thread.
class IImageRecognizerCallback {
 public:
  // `uin` is 0, the member itself.
  virtual void OnRecognize(uint64_t uin, ByteSpan picture, tagSIZE size) = 0;

 protected:
  ~IImageRecognizerCallback() = default;
};

}  // namespace veltro
