#include "zorsdk/videologic/main_source.h"

#include <veltro/av/error.h>

#include "base/posted_call.h"
#include "pivra/pivra.h"
#include "zorsdk/videologic/capture_event.h"
#include "zorsdk/videologic/video_log.h"
#include "zorsdk/videologic/video_render.h"

namespace veltro {

MainVideoSource::State MainVideoSource::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::shared_ptr<IAVCamera> MainVideoSource::GetAVCamera() {
  std::lock_guard lock(mutex_);
  // A new device calls nothing back, and setting it up under the lock keeps Close from missing it.
  if (!state_.camera && !state_.closed) {
    state_.camera = create_camera_();
    state_.camera->ForwardOp18(kCaptureFormatI420);
    state_.camera->SetCallback(this);
    state_.camera->SetImageRecognizer(this);
  }
  VIDEO_LOG_EACH(lines_, "CZorVideoLogic::GetAVCamera m_pAVCamera = %p", static_cast<void*>(state_.camera.get()));
  return state_.camera;
}

CScopePtr<CCameraCtrller> MainVideoSource::GetCameraCtrller() {
  std::lock_guard lock(mutex_);
  if (!state_.camera_ctrller) state_.camera_ctrller = MakeRef<CCameraCtrller>();
  VIDEO_LOG_EACH(lines_, "CZorVideoLogic::GetCameraCtrller m_pCameraCtrller = %p",
                 static_cast<void*>(state_.camera_ctrller.get()));
  return state_.camera_ctrller;
}

void MainVideoSource::Close() {
  std::unique_lock lock(mutex_);
  state_.closed = true;
  const std::shared_ptr<IAVCamera> camera = std::move(state_.camera);
  lock.unlock();
  if (camera) {
    VIDEO_LOG("*CZorVideoLogic::Destroy - StopCamera");
    camera->SetCallback(nullptr);
    camera->SetImageRecognizer(nullptr);
    camera->StopCapture();
  }
  SetSink(nullptr);
  SetRecognizer(nullptr);
  SetExternalMode(false);
  SetExternalAbility(std::nullopt);
}

void MainVideoSource::EnumDevice(IZorEnumDeviceCallback* callback) {
  RunOn(work_task_, weak_, &MainVideoSource::EnumDevice_AsyncFire, CScopePtr(callback));
}

// What waits for the main thread holds only the callback, so that it keeps no thread of ours alive.
void MainVideoSource::EnumDevice_AsyncFire(const CScopePtr<IZorEnumDeviceCallback>& callback) {
  GetCameraCtrller()->EnumDevice(GetAVCamera().get());
  if (callback) RunOnMain(callback, &IZorEnumDeviceCallback::OnEnumDeviceCallback);
}

uint32_t MainVideoSource::GetCameraCount() const {
  if (external_mode_) return 1;
  const State state = Snapshot();
  return state.camera_ctrller ? state.camera_ctrller->GetDeviceCount() : 0;
}

std::optional<tagZorDeviceInfo> MainVideoSource::GetCameraInfo(uint32_t index) const {
  const State state = Snapshot();
  return state.camera_ctrller ? state.camera_ctrller->GetDeviceInfo(index) : std::nullopt;
}

std::optional<std::string> MainVideoSource::GetCameraDeviceName() const {
  const State state = Snapshot();
  return state.camera_ctrller ? state.camera_ctrller->GetDeviceName(state.camera.get()) : std::nullopt;
}

CScopePtr<CCameraCtrller> MainVideoSource::SelectCameraSource() {
  CScopePtr<CCameraCtrller> ctrller = GetCameraCtrller();
  std::lock_guard lock(mutex_);
  state_.src_type = ctrller->GetSrcType();
  return ctrller;
}

void MainVideoSource::SelectScreenSource(const tagRECT& region, uint32_t window) {
  std::unique_lock lock(mutex_);
  if (!state_.screen_ctrller) state_.screen_ctrller = MakeRef<CScreenCtrller>();
  const CScopePtr<CScreenCtrller> ctrller = state_.screen_ctrller;
  state_.src_type = ctrller->GetSrcType();
  lock.unlock();
  ctrller->SetCaptureRegion(GetAVCamera().get(), region, window);
}

uint32_t MainVideoSource::GetSrcType() const {
  if (external_mode_) return kVideoSrcCamera;
  std::lock_guard lock(mutex_);
  return state_.src_type;
}

int32_t MainVideoSource::EnableCamera(int32_t index, bool enable, const HwVideoSettings& hardware) {
  const CScopePtr<CCameraCtrller> ctrller = SelectCameraSource();
  if (index != CCameraCtrller::kDefaultCamera) ctrller->SetDeviceID(index);
  const std::shared_ptr<IAVCamera> camera = enable ? GetAVCamera() : Snapshot().camera;
  if (!camera) return av::AV_ERR_DEVICE_NOT_EXIST;

  camera->StopCapture();
  int32_t result = av::AV_OK;
  if (enable && !external_mode_) {
    if (!ctrller->CanStart()) return av::AV_ERR_FAILED;
    ReportHardware(*camera, hardware);
    if (!ctrller->Start({}, camera.get())) result = av::AV_ERR_FAILED;
  }
  RunOn(work_task_, weak_, &MainVideoSource::OnEnableCamera, index, enable, result);
  return av::AV_OK;
}

void MainVideoSource::ReportHardware(IAVCamera& camera, const HwVideoSettings& hardware) {
  if (reported_post_process_.exchange(hardware.capture_post_process) != hardware.capture_post_process) {
    camera.SetCaptureParam(kCaptureParamHwPostProcess, hardware.capture_post_process, 0, 0, 0);
  }
  if (reported_mode_.exchange(hardware.capture_mode) != hardware.capture_mode) {
    const uint32_t levels = uint32_t{hardware.capture_filter.wDetail} << 16 | (hardware.capture_filter.wDenoise & 0xFF);
    camera.SetCaptureParam(kCaptureParamHwMode, hardware.capture_mode, 0, levels, 0);
  }
}

void MainVideoSource::OnEnableCamera(int32_t index, bool enable, int32_t result) {
  const auto sink = sink_.Get();
  if (!sink) return;
  if (enable) {
    VIDEO_LOG("OnOpenCamera, device id = %d, ret code = %d.", index, result);
    sink->OnOpenCamera(result, index);
  } else {
    VIDEO_LOG("OnCloseCamera, device id = %d, ret code = %d.", index, result);
    sink->OnCloseCamera(result, index);
  }
}

std::optional<uint16_t> MainVideoSource::FillCameraLimit(tagVideoLimit& limit) {
  if (const auto ability = external_ability_.Get()) {
    tagCameraCapability& capability = limit.pCameraCap ? *limit.pCameraCap : limit.pCameraCap.emplace();
    capability.dwSrcType = tagCameraCapability::kSrcTypeCamera;
    capability.strName = ability->strDeviceId;
    capability.vecFormat.push_back({ability->dwWidth, ability->dwHeight, ability->dwFps});
    return CameraLevelOf(capability.vecFormat.back());
  }
  const std::shared_ptr<IAVCamera> camera = GetAVCamera();
  const CScopePtr<CCameraCtrller> ctrller = Snapshot().camera_ctrller;
  if (!camera || !ctrller) return std::nullopt;
  return ctrller->GetCameraAbility(camera.get(), limit);
}

void MainVideoSource::SetCaptureSize(const tagVideoStreamQos& stream) {
  const State state = Snapshot();
  const tagSIZE size = SizeOf(stream.dwWidth, stream.dwHeight);
  if (state.camera_ctrller) state.camera_ctrller->SetCaptureSize(state.camera.get(), size.cx, size.cy);
}

void MainVideoSource::SetScreenFrameRate(uint32_t frame_rate) {
  if (GetSrcType() != kVideoSrcScreen) return;
  const State state = Snapshot();
  state.screen_ctrller->SetFrameRate(state.camera.get(), frame_rate);
}

std::optional<tagSIZE> MainVideoSource::GetFrameSize() const {
  const State state = Snapshot();
  return state.camera_ctrller ? std::optional(state.camera_ctrller->GetFrameSize()) : std::nullopt;
}

void MainVideoSource::OnCaptureEvent(uint32_t event, uint32_t p1, uint32_t p2, uintptr_t p3, uint32_t) {
  if (const auto text = CaptureLogText(event, p1, p2, p3)) {
    // The capture device tells only of what failed.
    VELTRO_LOG(kLogError, "CZorVideoLogic", "AVCameraEvt_Log : %s", text->c_str());
  } else if (event == kCaptureEventFirstFrame) {
    RunOn(work_task_, weak_, &MainVideoSource::AsynCameraFirstFrame, SizeOf(p3 >> 16 & 0xFFFF, p3 & 0xFFFF));
  } else if (event == kCaptureEventNoFrame) {
    RunOn(work_task_, weak_, &MainVideoSource::AsynCameraNoFrame);
  }
}

void MainVideoSource::AsynCameraFirstFrame(tagSIZE size) {
  if (const auto camera = Snapshot().camera) camera->OnCameraFirstFrame(size.cx, size.cy);
}

void MainVideoSource::AsynCameraNoFrame() {
  if (const auto camera = Snapshot().camera) camera->OnCameraNoFrame(0, 0);
}

void MainVideoSource::OnCaptureFrame(uint32_t, ByteSpan frame, tagSIZE size, ByteSpan, uint8_t flag) {
  std::unique_lock lock(mutex_);
  const CScopePtr<CCameraCtrller> ctrller = state_.camera_ctrller;
  lock.unlock();
  if (ctrller) ctrller->SetFrameSize(size);
  if (const auto sink = sink_.Get()) sink->OnCaptureFrame(frame, size, flag);
}

void MainVideoSource::Recognize(ByteSpan image, tagSIZE size, std::vector<uint8_t>&) {
  if (auto recognizer = recognizer_->GetHost()) recognizer->OnRecognize(kPreviewUin, image, size);
}

}  // namespace veltro
