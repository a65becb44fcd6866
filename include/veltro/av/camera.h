// A capture device of the host's own, independent of any context or room. docs/capture.md says what the values mean.
#pragma once

#include <veltro/av/export.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veltro {

struct tagSIZE {
  int32_t cx = 0;
  int32_t cy = 0;

  auto operator<=>(const tagSIZE&) const = default;
};

// A region of the screen in pixels. An empty one stands for the whole screen.
struct tagRECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool operator==(const tagRECT&) const = default;
};

// One format that a camera offers.
struct tagAVCamParam {
  uint32_t dwFormat = 0;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  uint32_t dwFps = 0;

  bool operator==(const tagAVCamParam&) const = default;
};

struct tagCaptureQueryInfo {
  uint64_t u64Value = 0;
  std::u16string strFirst;
  std::u16string strSecond;
  uint32_t dwFirst = 0;
  uint32_t dwSecond = 0;
};

// Formats of captured frames, which are tightly packed with the top row first.
inline constexpr uint32_t kCaptureFormatI420 = 2;
inline constexpr uint32_t kCaptureFormatRgb32 = 8;  // B, G, R and an unused byte

// Capture events.
inline constexpr uint32_t kCaptureEventLog = 0;         // p3 points to a zero-terminated UTF-16 text
inline constexpr uint32_t kCaptureEventFirstFrame = 8;  // p3 is width << 16 | height
inline constexpr uint32_t kCaptureEventNoFrame = 10;    // the source is gone or has fallen silent

// Kinds of IAVCamera::SelectDevice.
inline constexpr uint32_t kSelectByIndex = 0;  // the value points to a uint32_t
inline constexpr uint32_t kSelectById = 1;     // the value points to a std::u16string

// Kinds of IAVCamera::GetDeviceString.
inline constexpr uint32_t kDeviceStringId = 0;
inline constexpr uint32_t kDeviceStringName = 1;
inline constexpr uint32_t kDeviceStringModel = 2;

// Called on the capture thread. The bytes are lent for the call.
class IAVCameraCallback {
 public:
  virtual void OnCaptureEvent(uint32_t event, uint32_t p1, uint32_t p2, uintptr_t p3, uint32_t p4) = 0;
  // `recognized` is the image recognizer's result for this frame, if any.
  virtual void OnCaptureFrame(uint32_t format, std::span<const uint8_t> frame, tagSIZE size,
                              std::span<const uint8_t> recognized, uint8_t flag) = 0;

 protected:
  ~IAVCameraCallback() = default;
};

// Sees each frame before the callback does, on the capture thread.
class IAVImageRecognizer {
 public:
  // `result` comes empty; leaving it so means no result.
  virtual void Recognize(std::span<const uint8_t> image, tagSIZE size, std::vector<uint8_t>& result) = 0;

 protected:
  ~IAVImageRecognizer() = default;
};

// Any thread. Without the capture plug-in every operation but SetCallback answers false. StopCapture, SetCallback and
// SetImageRecognizer wait for calls in flight on other threads, so hold no lock that those calls take.
class IAVCamera {
 public:
  virtual bool SetCallback(IAVCameraCallback* callback) = 0;
  virtual bool SetCaptureParam(uint32_t property, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) = 0;
  virtual bool GetDeviceCount(uint32_t* count) = 0;
  // Chooses the camera that the queries describe and the next StartCapture opens. A running capture goes on.
  virtual bool SelectDevice(uint32_t kind, const void* value) = 0;
  virtual bool GetDeviceString(uint32_t kind, std::u16string* text) = 0;
  virtual bool GetCaptureFormats(std::vector<tagAVCamParam>* formats) = 0;
  virtual bool ForwardOp13(uint32_t value) = 0;
  virtual bool ForwardOp14(const std::u16string& camera_name) = 0;
  virtual bool ForwardOp15(uint32_t first, uint32_t second) = 0;
  virtual bool ForwardOp16(uint32_t first, uint32_t second) = 0;
  virtual bool SetCaptureSize(const tagSIZE* size) = 0;
  virtual bool ForwardOp18(uint32_t format) = 0;
  virtual bool StartCapture() = 0;
  virtual bool StopCapture() = 0;
  virtual bool IsCapturing() = 0;
  virtual bool ForwardOp22() = 0;
  virtual bool ForwardOp23() = 0;
  // False, with nothing changed, when called from inside a recognizer while another thread is changing this camera's
  // recognizer: that thread may be waiting for the recognition to end.
  virtual bool SetImageRecognizer(IAVImageRecognizer* recognizer) = 0;
  virtual bool ForwardOp26(const std::u16string& camera_name, const uint8_t* value, bool* flag,
                           tagCaptureQueryInfo* info) = 0;
  virtual bool ForwardOp25(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels) = 0;
  virtual bool SetScreenCapture(const tagRECT* region, uint32_t window, uint32_t frame_rate) = 0;
  virtual bool ForwardOp29(uint32_t first, uint32_t second) = 0;
  virtual bool ForwardOp30(uint32_t first, uint32_t second) = 0;
  virtual bool OnCameraNoFrame(int32_t width, int32_t height) = 0;
  virtual bool OnCameraFirstFrame(int32_t width, int32_t height) = 0;
  virtual bool ForwardOp31(uint32_t screen) = 0;

 protected:
  ~IAVCamera() = default;
};

}  // namespace veltro

extern "C" {
// Never null but in a child forked from a process that has called the library (veltro/av/host.h). The caller owns the
// object.
VELTRO_AV_EXPORT veltro::IAVCamera* IAVCamera_Create();
// Stops capture; nothing is called back once it has returned. Null is ignored. Does nothing in a forked child, whose
// cameras are its parent's.
VELTRO_AV_EXPORT void IAVCamera_Destroy(veltro::IAVCamera* camera);
}
