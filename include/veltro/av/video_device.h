#pragma once

#include <veltro/av/device.h>
#include <veltro/av/export.h>
#include <veltro/av/frame.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Every call is for the main thread unless it says otherwise. Change a callback that runs on another thread only while
// no frames flow. A null callback stops the calls.
namespace veltro::av {

// A device whose pictures the host can show. The preview callback comes on the main thread; when that lags, only the
// newest picture of each member waits for it. Callback and wishes may be changed at any time.
class VELTRO_AV_EXPORT AVSupportVideoPreview {
 public:
  struct PreviewParam {
    std::string device_id;
    uint32_t width = 0;
    uint32_t height = 0;
    ColorFormat color_format = COLOR_FORMAT_I420;
    uint32_t is_valid = 0;
  };

  void SetPreviewCallback(VideoFrameCallback callback, void* custom_data);
  VideoFrameCallback GetPreviewCallback() const { return preview_callback_; }
  void* GetPreviewCustomData() const;

  // Asks for the pictures of one identifier at a size and format, for as long as there is a preview callback. An empty
  // one stands for everybody, and is the only one that a camera heeds; going from one form to the other forgets the
  // earlier wishes. 0 by 0 keeps the size. Go by each frame's description: a member's size is rounded up to even
  // numbers, and a picture that cannot be converted is dropped. Always 0.
  int SetPreviewParam(std::string device_id, uint32_t width, uint32_t height, ColorFormat color_format);

 protected:
  AVSupportVideoPreview() = default;
  virtual ~AVSupportVideoPreview() = default;

 private:
  friend class VideoPreviewReader;

  VideoFrameCallback preview_callback_ = nullptr;
  void* preview_custom_data_ = nullptr;
  bool is_for_all_devices_ = false;
  std::vector<PreviewParam> preview_params_;
};

// A camera whose pictures the host can edit in place before they are sent. The function runs on the capture thread.
class VELTRO_AV_EXPORT AVSupportVideoPreTreatment {
 public:
  void SetPreTreatmentFun(VideoFrameCallback function, void* custom_data) {
    pre_treatment_fun_ = function;
    pre_treatment_custom_data_ = custom_data;
  }

 protected:
  AVSupportVideoPreTreatment() = default;
  virtual ~AVSupportVideoPreTreatment() = default;

  VideoFrameCallback pre_treatment_fun_ = nullptr;
  void* pre_treatment_custom_data_ = nullptr;
};

class VELTRO_AV_EXPORT AVVideoDevice : public AVDevice {
 public:
  explicit AVVideoDevice(const Info& info = {}) : AVDevice(info, DEVICE_VIDEO) {}

  // The callback comes on the thread that delivers the picture. A camera and the external capture begin with one of the
  // library's, which sends the picture: a host that replaces it must call it, or nothing is sent.
  void SetFrameDataCallback(VideoFrameCallback callback, void* custom_data) {
    frame_data_callback_ = callback;
    frame_custom_data_ = custom_data;
  }
  VideoFrameCallback GetFrameDataCallback() const { return frame_data_callback_; }
  void* GetFrameCustomData() const { return frame_custom_data_; }

 protected:
  AVVideoDevice(const Info& info, std::string type) : AVDevice(info, std::move(type)) {}
  ~AVVideoDevice() override = default;

 private:
  VideoFrameCallback frame_data_callback_ = nullptr;
  void* frame_custom_data_ = nullptr;
};

// A camera: an input, of which one runs at a time. One that fails to open or is unplugged is deselected.
class VELTRO_AV_EXPORT AVCameraDevice : public AVVideoDevice,
                                        public AVSupportVideoPreview,
                                        public AVSupportVideoPreTreatment {
 public:
  explicit AVCameraDevice(const Info& info = {}) : AVVideoDevice(info, DEVICE_CAMERA) {}

 protected:
  AVCameraDevice(const Info& info, std::string type) : AVVideoDevice(info, std::move(type)) {}
  ~AVCameraDevice() override = default;
};

// The host's own pictures in place of a camera's: an input, which cannot be selected together with a camera.
class VELTRO_AV_EXPORT AVExternalCapture : public AVCameraDevice {
 public:
  explicit AVExternalCapture(const Info& info = {}) : AVCameraDevice(info, DEVICE_EXTERNAL_CAPTURE) {}

  // Takes a complete I420 picture of 4:3, at most 640 wide, else answers AV_ERR_INVALID_ARGUMENT. Any one thread, which
  // must have stopped calling by the time OnExitRoomComplete returns or the context is destroyed.
  virtual int OnCaptureFrame(VideoFrame& frame) = 0;

 protected:
  ~AVExternalCapture() override = default;
};

// The pictures of all members that are viewed: an output. View requests select and deselect it by themselves.
class VELTRO_AV_EXPORT AVRemoteVideoDevice : public AVVideoDevice, public AVSupportVideoPreview {
 public:
  explicit AVRemoteVideoDevice(const Info& info = {}) : AVVideoDevice(info, DEVICE_REMOTE_VIDEO) {}

  class Delegate {
   public:
    virtual ~Delegate() = default;
    // On the main thread, after the preview callback.
    virtual void OnFrameReceive(VideoFrame* frame, void* custom_data) = 0;
  };

  // The host keeps the delegate alive until it is replaced or the room is left.
  void SetDelegate(Delegate* delegate, void* custom_data) {
    delegate_ = delegate;
    delegate_custom_data_ = custom_data;
  }

 protected:
  ~AVRemoteVideoDevice() override = default;

  Delegate* delegate_ = nullptr;
  void* delegate_custom_data_ = nullptr;
};

}  // namespace veltro::av
