#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/log_repeats.h"
#include "keel/sync.h"
#include "keel/weak_ref.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/media/enum_device_callback.h"
#include "zorsdk/videologic/capture/camera_ctrller.h"
#include "zorsdk/videologic/capture/screen_ctrller.h"
#include "zorsdk/videologic/hw_video_helper.h"
#include "zorsdk/videologic/video_sink.h"

namespace veltro {

// Where the main stream's pictures come from: a camera, the screen or the host. It owns the capture device and its
// controllers; IZorVideoLogic describes the operations. Any thread. The lock guards `state_`; whoever calls a device or
// a controller takes a reference first, and calls outside the lock.
class MainVideoSource final : public CRefCountSafe, private IAVCameraCallback, private IAVImageRecognizer {
 public:
  using CameraFactory = std::function<std::shared_ptr<IAVCamera>()>;

  explicit MainVideoSource(CameraFactory create_camera) : create_camera_(std::move(create_camera)) {}
  ~MainVideoSource() override { Close(); }

  // Stops capture, forgets the sinks and the external source, and makes no capture device again.
  void Close();

  void SetSink(ICameraDeviceSink* sink) { sink_.Set(sink); }
  void SetRecognizer(IImageRecognizerCallback* callback) { recognizer_->SetHost(callback); }

  void EnumDevice(IZorEnumDeviceCallback* callback);
  uint32_t GetCameraCount() const;
  std::optional<tagZorDeviceInfo> GetCameraInfo(uint32_t index) const;
  std::optional<std::string> GetCameraDeviceName() const;
  void SetLimitedDeviceNames(std::span<const std::string> names) { GetCameraCtrller()->SetLimitedDeviceNames(names); }

  // Makes the camera the source. The result takes the choice of which one.
  CScopePtr<CCameraCtrller> SelectCameraSource();
  void SelectScreenSource(const tagRECT& region, uint32_t window);
  uint32_t GetSrcType() const;
  int32_t EnableCamera(int32_t index, bool enable, const HwVideoSettings& hardware);

  void SetExternalMode(bool on) { external_mode_ = on; }
  bool IsExternal() const { return external_mode_; }
  void SetExternalAbility(std::optional<tagExternalCapAbility> ability) { external_ability_.Set(std::move(ability)); }

  // Describes the source in `limit` and answers its level; a running capture goes on. Empty when closed, and while the
  // cameras have been neither listed nor chosen from.
  std::optional<uint16_t> FillCameraLimit(tagVideoLimit& limit);
  // Let capture follow the encoder.
  void SetCaptureSize(const tagVideoStreamQos& stream);
  void SetScreenFrameRate(uint32_t frame_rate);
  // Of the last captured picture.
  std::optional<tagSIZE> GetFrameSize() const;

 private:
  struct State {
    bool closed = false;
    std::shared_ptr<IAVCamera> camera;  // this and the controllers are made on first use
    CScopePtr<CCameraCtrller> camera_ctrller;
    CScopePtr<CScreenCtrller> screen_ctrller;
    uint32_t src_type = 0;
  };

  State Snapshot() const;
  // Null once closed.
  std::shared_ptr<IAVCamera> GetAVCamera();
  CScopePtr<CCameraCtrller> GetCameraCtrller();
  void ReportHardware(IAVCamera& camera, const HwVideoSettings& hardware);

  // On the work thread.
  void EnumDevice_AsyncFire(const CScopePtr<IZorEnumDeviceCallback>& callback);
  void OnEnableCamera(int32_t index, bool enable, int32_t result);
  void AsynCameraFirstFrame(tagSIZE size);
  void AsynCameraNoFrame();

  // On the capture thread.
  void OnCaptureEvent(uint32_t event, uint32_t p1, uint32_t p2, uintptr_t p3, uint32_t p4) override;
  void OnCaptureFrame(uint32_t format, ByteSpan frame, tagSIZE size, ByteSpan recognized, uint8_t flag) override;
  void Recognize(ByteSpan image, tagSIZE size, std::vector<uint8_t>& result) override;

  const CZorWorkTaskHelper work_task_;
  const CameraFactory create_camera_;
  mutable std::mutex mutex_;
  State state_;
  LogRepeats lines_;  // of the lines on each look at the camera, which each entry and redirect repeats
  kl::Guarded<CScopePtr<ICameraDeviceSink>> sink_;
  const WeakRef<IImageRecognizerCallback> recognizer_ = MakeRef<CRefObjectProxy<IImageRecognizerCallback>>();
  std::atomic<bool> external_mode_ = false;
  kl::Guarded<std::optional<tagExternalCapAbility>> external_ability_;
  // What the capture device was last told about the hardware.
  std::atomic<bool> reported_post_process_ = false;
  std::atomic<uint32_t> reported_mode_ = 0;
  WeakOwner<MainVideoSource> weak_{this};
};

}  // namespace veltro
