#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "pivra/core/camera_catalog.h"
#include "pivra/core/capture_run.h"
#include "pivra/pivra.h"

namespace veltro::pivra {

// Any thread. The lock guards the selection and the worker's handle; it is never held while a device is opened, a
// callback runs or the capture thread is waited for.
class Capture final : public IAVDCapture {
 public:
  explicit Capture(std::shared_ptr<const CameraCatalog> catalog) : catalog_(std::move(catalog)) {}

  HRESULT SetCaptureCallback(IAVDCaptureCallback* callback) override;
  HRESULT SetImageRecognizer(IAVDImageRecognizer* recognizer) override;
  HRESULT SetCaptureParam(uint32_t property, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) override;

  HRESULT GetDeviceCount(uint32_t& count) override;
  HRESULT SelectDevice(uint32_t index) override;
  HRESULT SelectDeviceById(std::string_view id) override;
  HRESULT SelectDeviceByName(std::string_view name) override;
  HRESULT GetDeviceString(uint32_t kind, std::string& text) override;
  HRESULT GetCaptureFormats(std::vector<tagAVCamParam>& formats) override;
  HRESULT QueryDevice(std::string_view name, uint32_t format_index, uint32_t* capturing,
                      tagAVDQueryRecord* record) override;

  HRESULT SetCaptureSize(uint32_t width, uint32_t height) override;
  HRESULT SetOutputFormat(uint32_t format) override;
  HRESULT SetScreenCapture(const tagRECT& region, uint32_t window, uint32_t frame_rate, uint32_t flags) override;
  HRESULT SetScreenCaptureOption(uint32_t) override { return S_OK; }
  HRESULT UseScreen(uint32_t screen) override;

  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT IsCapturing() override;
  HRESULT Pause() override;
  HRESULT IsPaused() override;

  HRESULT PullAudio(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels) override;
  HRESULT Control(uint32_t, uint32_t, uint32_t) override { return E_NOTIMPL; }

 private:
  std::optional<Camera> Find(std::string Camera::*field, std::string_view value) const;
  HRESULT Select(std::optional<Camera> camera);
  std::optional<Camera> Selected() const;
  // The id of the source that is being captured.
  std::optional<std::string> RunningSource() const;

  const std::shared_ptr<const CameraCatalog> catalog_;
  const std::shared_ptr<CaptureLink> link_ = std::make_shared<CaptureLink>();
  std::atomic<bool> use_screen_ = false;

  mutable std::mutex mutex_;
  std::optional<std::vector<Camera>> listed_;
  std::optional<Camera> selected_;
  std::string source_id_;
  std::shared_ptr<Worker> worker_;  // kept after a stop, so that a second Stop waits as the first does
};

}  // namespace veltro::pivra
