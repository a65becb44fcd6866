#include "pivra/core/capture.h"

#include <algorithm>
#include <future>

#include "keel/text.h"
#include "pivra/core/screen_source.h"

namespace veltro::pivra {
namespace {

constexpr char kScreenId[] = "screen";
constexpr uint32_t kMaxScreenRate = 60;

HRESULT Answer(bool yes) { return yes ? S_OK : S_FALSE; }

std::optional<std::vector<tagAVCamParam>> FormatsOf(const std::optional<Camera>& camera) {
  try {
    if (camera) return camera->list_formats();
  } catch (const SourceError&) {
    // Start says why.
  }
  return std::nullopt;
}

void CopyText(std::string_view text, std::span<char16_t> field) {
  bi_utf82utf16(text).copy(field.data(), field.size());
}

}  // namespace

HRESULT Capture::SetCaptureCallback(IAVDCaptureCallback* callback) {
  link_->callback->SetHost(callback);
  return S_OK;
}

HRESULT Capture::SetImageRecognizer(IAVDImageRecognizer* recognizer) {
  link_->recognizer->SetHost(recognizer);
  return S_OK;
}

HRESULT Capture::SetCaptureParam(uint32_t property, uint32_t p1, uint32_t, uint32_t, uint32_t) {
  if (property == kCaptureParamCamera) return p1 != 0 ? UseScreen(0) : S_OK;
  return property == kCaptureParamHwMode || property == kCaptureParamHwPostProcess ? S_OK : E_INVALIDARG;
}

HRESULT Capture::GetDeviceCount(uint32_t& count) {
  std::vector<Camera> cameras = catalog_->List();
  count = static_cast<uint32_t>(cameras.size());
  std::lock_guard lock(mutex_);
  listed_ = std::move(cameras);
  return S_OK;
}

HRESULT Capture::SelectDevice(uint32_t index) {
  std::unique_lock lock(mutex_);
  std::optional<std::vector<Camera>> cameras = listed_;
  lock.unlock();
  if (!cameras) cameras = catalog_->List();
  return Select(index < cameras->size() ? std::optional((*cameras)[index]) : std::nullopt);
}

HRESULT Capture::SelectDeviceById(std::string_view id) { return Select(Find(&Camera::id, id)); }
HRESULT Capture::SelectDeviceByName(std::string_view name) { return Select(Find(&Camera::name, name)); }

std::optional<Camera> Capture::Find(std::string Camera::*field, std::string_view value) const {
  for (Camera& camera : catalog_->List()) {
    if (camera.*field == value) return std::move(camera);
  }
  return std::nullopt;
}

// A failed selection leaves none, so that a later Start cannot open a camera that nobody asked for.
HRESULT Capture::Select(std::optional<Camera> camera) {
  std::lock_guard lock(mutex_);
  selected_ = std::move(camera);
  return selected_ ? S_OK : E_INVALIDARG;
}

std::optional<Camera> Capture::Selected() const {
  std::lock_guard lock(mutex_);
  return selected_;
}

HRESULT Capture::GetDeviceString(uint32_t kind, std::string& text) {
  if (kind > kDeviceStringModel) return E_INVALIDARG;
  const std::optional<Camera> camera = Selected();
  if (!camera) return E_FAIL;
  text = kind == kDeviceStringId ? camera->id : camera->name;
  return S_OK;
}

HRESULT Capture::GetCaptureFormats(std::vector<tagAVCamParam>& formats) {
  auto offered = FormatsOf(Selected());
  if (!offered) return E_FAIL;
  formats = std::move(*offered);
  return S_OK;
}

HRESULT Capture::QueryDevice(std::string_view name, uint32_t format_index, uint32_t* capturing,
                             tagAVDQueryRecord* record) {
  const std::optional<Camera> camera = Find(&Camera::name, name);
  const auto formats = FormatsOf(camera);
  if (!formats || format_index >= formats->size()) return E_INVALIDARG;
  if (capturing) *capturing = RunningSource() == camera->id;
  if (!record) return S_OK;
  const tagAVCamParam& format = (*formats)[format_index];
  *record = {.u64Value = format.dwFps,
             .dwFirst = static_cast<uint32_t>(format.nWidth),
             .dwSecond = static_cast<uint32_t>(format.nHeight)};
  CopyText(camera->name, record->szFirst);
  CopyText(camera->id, record->szSecond);
  return S_OK;
}

HRESULT Capture::SetCaptureSize(uint32_t width, uint32_t height) {
  if (std::min(width, height) < 2 || std::max(width, height) > kMaxFrameDimension) return E_INVALIDARG;
  const tagSIZE size{static_cast<int32_t>(width & ~1u), static_cast<int32_t>(height & ~1u)};
  link_->settings.With([&](CaptureSettings& settings) { settings.size = size; });
  return S_OK;
}

HRESULT Capture::SetOutputFormat(uint32_t format) {
  if (format != kCaptureFormatI420 && format != kCaptureFormatRgb32) return E_INVALIDARG;
  link_->settings.With([&](CaptureSettings& settings) { settings.format = format; });
  return S_OK;
}

HRESULT Capture::SetScreenCapture(const tagRECT& region, uint32_t window, uint32_t frame_rate, uint32_t) {
  link_->settings.With([&](CaptureSettings& settings) {
    settings.region = region;
    settings.window = window;
    settings.screen_rate = std::clamp(frame_rate, 1u, kMaxScreenRate);
  });
  return UseScreen(1);
}

HRESULT Capture::UseScreen(uint32_t screen) {
  use_screen_ = screen != 0;
  return S_OK;
}

HRESULT Capture::Start() {
  const bool screen = use_screen_;
  const std::optional<Camera> wanted = screen ? Camera{.id = kScreenId, .open = OpenScreen} : Selected();
  link_->paused = false;
  if (wanted && RunningSource() == wanted->id) return S_OK;
  Stop();

  std::shared_ptr<CaptureRun> run;
  try {
    if (!wanted) throw SourceError("no camera is selected");
    run = std::make_shared<CaptureRun>(link_, wanted->open(link_->settings.Get()));
  } catch (const SourceError& error) {
    link_->Log(error.what());
    return E_FAIL;
  }

  // The first frame waits until the capture is running, so that its callback may pause or stop it.
  std::promise<void> running;
  // A fault of the thread's own, such as want of memory, loses the camera.
  Worker::Failure lose = [run](const std::string& cause) { run->Lose("The capture thread stopped: " + cause); };
  auto worker = std::make_shared<Worker>(
      "PivraCapture",
      [run = std::move(run), started = running.get_future().share()](StopSignal& stop) {
        started.wait();
        run->Run(stop);
      },
      std::move(lose));
  if (!worker->refusal().empty()) {  // the source has closed with the body
    link_->Log("The capture thread cannot be made: " + worker->refusal());
    return E_FAIL;
  }
  std::unique_lock lock(mutex_);
  source_id_ = wanted->id;
  const auto previous = std::exchange(worker_, worker);
  lock.unlock();
  running.set_value();
  if (previous) previous->Stop();  // another thread may have started it meanwhile
  return S_OK;
}

HRESULT Capture::Stop() {
  std::unique_lock lock(mutex_);
  const auto worker = worker_;
  lock.unlock();
  if (worker) worker->Stop();
  return S_OK;
}

std::optional<std::string> Capture::RunningSource() const {
  std::lock_guard lock(mutex_);
  return worker_ && !worker_->stopping() ? std::optional(source_id_) : std::nullopt;
}

HRESULT Capture::IsCapturing() { return Answer(RunningSource().has_value()); }

HRESULT Capture::Pause() {
  if (!RunningSource()) return E_FAIL;
  link_->paused = true;
  return S_OK;
}

HRESULT Capture::IsPaused() { return Answer(RunningSource() && link_->paused); }

HRESULT Capture::PullAudio(uint8_t*, uint32_t* bytes, uint32_t*, uint32_t*) {
  if (bytes) *bytes = 0;
  return S_FALSE;
}

}  // namespace veltro::pivra
