#pragma once

#include <atomic>
#include <mutex>

#include "keel/weak_ref.h"
#include "pivra/pivra.h"

namespace veltro {

// IAVCamera over the plug-in's capture object. Any thread; the lock keeps changes of the recognizer in order.
class CPluginCaptureImplWin : public IAVCamera, private IAVDCaptureCallback {
 public:
  bool SetCallback(IAVCameraCallback* callback) override;
  bool SetCaptureParam(uint32_t property, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) override;
  bool GetDeviceCount(uint32_t* count) override;
  bool SelectDevice(uint32_t kind, const void* value) override;
  bool GetDeviceString(uint32_t kind, std::u16string* text) override;
  bool GetCaptureFormats(std::vector<tagAVCamParam>* formats) override;
  bool SetCaptureSize(const tagSIZE* size) override;
  bool StartCapture() override { return Call(&IAVDCapture::Start); }
  bool StopCapture() override { return Call(&IAVDCapture::Stop); }
  bool IsCapturing() override { return Call(&IAVDCapture::IsCapturing); }
  bool SetImageRecognizer(IAVImageRecognizer* recognizer) override;
  bool SetScreenCapture(const tagRECT* region, uint32_t window, uint32_t frame_rate) override;

  bool ForwardOp13(uint32_t value) override { return Control(13, value, 0); }
  bool ForwardOp14(const std::u16string& camera_name) override;
  bool ForwardOp15(uint32_t first, uint32_t second) override { return Control(15, first, second); }
  bool ForwardOp16(uint32_t first, uint32_t second) override { return Control(16, first, second); }
  bool ForwardOp18(uint32_t format) override { return Call(&IAVDCapture::SetOutputFormat, format); }
  bool ForwardOp22() override { return Call(&IAVDCapture::Pause); }
  bool ForwardOp23() override { return Call(&IAVDCapture::IsPaused); }
  bool ForwardOp25(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels) override;
  bool ForwardOp26(const std::u16string& camera_name, const uint8_t* value, bool* flag,
                   tagCaptureQueryInfo* info) override;
  bool ForwardOp29(uint32_t first, uint32_t second) override { return Control(29, first, second); }
  bool ForwardOp30(uint32_t first, uint32_t second) override { return Control(30, first, second); }
  bool ForwardOp31(uint32_t screen) override { return Call(&IAVDCapture::UseScreen, screen); }

 protected:
  explicit CPluginCaptureImplWin(CScopePtr<IAVDCapture> capture);
  ~CPluginCaptureImplWin() = default;

  // Detaches from the plug-in, stops it and gives up the recognizer. The concrete class calls it first thing in its
  // destructor, while a callback in flight still finds the object whole.
  void Shutdown();

 private:
  HRESULT OnCaptureEvent(uint32_t event, uint32_t p1, uint32_t p2, uintptr_t p3, uint32_t p4) override;
  HRESULT OnCaptureFrame(uint32_t format, std::span<const uint8_t> frame, tagSIZE size,
                         std::span<const uint8_t> recognized, uint8_t flag) override;

  // Whether there is a plug-in and its operation answered S_OK. One that throws, as for want of memory, has failed,
  // and says why: thrown on, it would drop the call of a task that waits for its answer, such as the listing of
  // devices.
  template <class Operation, class... Args>
  bool Call(Operation operation, Args&&... args) {
    try {
      return m_spCapture && (m_spCapture.get()->*operation)(std::forward<Args>(args)...) == S_OK;
    } catch (...) {
      TellFailedCall();
      return false;
    }
  }
  static void TellFailedCall();
  bool Control(uint32_t operation, uint32_t first, uint32_t second) {
    return Call(&IAVDCapture::Control, operation, first, second);
  }

  const CScopePtr<IAVDCapture> m_spCapture;
  const WeakRef<IAVCameraCallback> m_pCallback = MakeRef<CRefObjectProxy<IAVCameraCallback>>();
  std::mutex m_lockRecognizer;
  IAVImageRecognizer* m_pRecognizer = nullptr;  // m_lockRecognizer's
  std::atomic<bool> m_bScreenSource = false;
};

// The class of every capture object. It keeps no memory of sizes that failed, so the frame reports change nothing.
class VideoCaptureHelper final : public CPluginCaptureImplWin {
 public:
  // `capture` is empty when there is no plug-in.
  explicit VideoCaptureHelper(CScopePtr<IAVDCapture> capture) : CPluginCaptureImplWin(std::move(capture)) {}
  ~VideoCaptureHelper() { Shutdown(); }

  bool OnCameraNoFrame(int32_t, int32_t) override { return false; }
  bool OnCameraFirstFrame(int32_t, int32_t) override { return false; }
};

}  // namespace veltro
