// The interfaces of the camera and screen plug-in. pivra/loader.h makes its objects; docs/capture.md describes it.
#pragma once

#include <veltro/av/camera.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keel/ref_count.h"

namespace veltro {

// Negative values are failures.
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

// Properties of IAVDCapture::SetCaptureParam.
inline constexpr uint32_t kCaptureParamCamera = 1;         // p1 = 1: the next Start opens the selected camera
inline constexpr uint32_t kCaptureParamHwMode = 2;         // accepted, without effect
inline constexpr uint32_t kCaptureParamHwPostProcess = 3;  // accepted, without effect

// Called on the capture thread, with the events and formats of <veltro/av/camera.h>; only the log event of a failed
// start comes from inside Start. The bytes are lent for the call.
class IAVDCaptureCallback {
 public:
  virtual HRESULT OnCaptureEvent(uint32_t event, uint32_t p1, uint32_t p2, uintptr_t p3, uint32_t p4) = 0;
  virtual HRESULT OnCaptureFrame(uint32_t format, std::span<const uint8_t> frame, tagSIZE size,
                                 std::span<const uint8_t> recognized, uint8_t flag) = 0;

 protected:
  ~IAVDCaptureCallback() = default;
};

// Called on the capture thread before each frame is delivered. The caller hands `result` in empty and owns it, so that
// cameras that share a recognizer each keep their own.
class IAVDImageRecognizer {
 public:
  virtual HRESULT Recognize(std::span<const uint8_t> image, tagSIZE size, std::vector<uint8_t>& result) = 0;

 protected:
  ~IAVDImageRecognizer() = default;
};

// What IAVDCapture::QueryDevice tells of a camera. The texts are zero-terminated unless they fill their array.
struct tagAVDQueryRecord {
  uint64_t u64Value = 0;       // frames a second of the format asked for
  char16_t szFirst[32] = {};   // name
  char16_t szSecond[32] = {};  // id
  uint32_t dwFirst = 0;        // width
  uint32_t dwSecond = 0;       // height
};

// Captures one camera or the screen. Making one opens nothing. Any thread, its own callbacks included. Start, Stop, the
// two callback setters and the last Release wait for calls in flight on other threads: hold no lock that a callback
// takes. Texts are UTF-8. Where hosts reach an operation by number (IAVCamera::ForwardOp<N>), the number is given.
class IAVDCapture : public CRefCountSafe {
 public:
  virtual HRESULT SetCaptureCallback(IAVDCaptureCallback* callback) = 0;
  virtual HRESULT SetImageRecognizer(IAVDImageRecognizer* recognizer) = 0;
  virtual HRESULT SetCaptureParam(uint32_t property, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) = 0;

  // Lists the cameras anew. Indexes refer to the last list.
  virtual HRESULT GetDeviceCount(uint32_t& count) = 0;
  // Selecting never disturbs a running capture: it decides what the queries describe and the next Start opens.
  virtual HRESULT SelectDevice(uint32_t index) = 0;
  virtual HRESULT SelectDeviceById(std::string_view id) = 0;
  virtual HRESULT SelectDeviceByName(std::string_view name) = 0;  // 14
  virtual HRESULT GetDeviceString(uint32_t kind, std::string& text) = 0;
  virtual HRESULT GetCaptureFormats(std::vector<tagAVCamParam>& formats) = 0;
  // 26: describes one format of the camera of that name, and says whether this object is capturing that camera.
  virtual HRESULT QueryDevice(std::string_view name, uint32_t format_index, uint32_t* capturing,
                              tagAVDQueryRecord* record) = 0;

  // These three also act on a running capture. A camera delivers the nearest size it has.
  virtual HRESULT SetCaptureSize(uint32_t width, uint32_t height) = 0;
  virtual HRESULT SetOutputFormat(uint32_t format) = 0;  // 18: kCaptureFormatI420, the preset, or kCaptureFormatRgb32
  // Also makes the screen the source. `window` is an X window, in which the region then lies, or 0. No flag is defined.
  virtual HRESULT SetScreenCapture(const tagRECT& region, uint32_t window, uint32_t frame_rate, uint32_t flags) = 0;
  virtual HRESULT SetScreenCaptureOption(uint32_t option) = 0;  // 28: accepted, without effect
  virtual HRESULT UseScreen(uint32_t screen) = 0;  // 31: the next Start opens the screen, or else the camera

  // Fails when the source is missing, busy or forbidden. A capture of the same source goes on; another is stopped.
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT IsCapturing() = 0;  // 21: S_OK or S_FALSE
  virtual HRESULT Pause() = 0;        // 22: keeps the source open and delivers nothing until the next Start
  virtual HRESULT IsPaused() = 0;     // 23: S_OK or S_FALSE

  // 25: the source's sound. Cameras and screens have none: S_FALSE and 0 bytes.
  virtual HRESULT PullAudio(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels) = 0;
  // 13, 15, 16, 29 and 30, which are reserved: E_NOTIMPL.
  virtual HRESULT Control(uint32_t operation, uint32_t first, uint32_t second) = 0;
};

class IAVDCameraDetectCallback {
 public:
  // The set of cameras has changed; there are `count` now. Called on a thread of the plug-in.
  virtual int32_t OnVideoDeviceDetect(uint32_t count) = 0;

 protected:
  ~IAVDCameraDetectCallback() = default;
};

// The machine's cameras as a whole. Making one opens nothing. Any thread.
class IAVDDevices : public CRefCountSafe {
 public:
  // Watches for cameras coming and going while a callback is set. Waits for a call in flight on another thread.
  virtual void SetCameraDetectCallback(IAVDCameraDetectCallback* callback) = 0;
  // The processors' load since the same question was last put to any such object, in hundredths of a percent.
  virtual uint16_t GetFirstInfoValue() = 0;   // by this process
  virtual uint16_t GetSecondInfoValue() = 0;  // by the whole machine
};

}  // namespace veltro
