#include "zorsdk/videologic/sub_capture.h"

#include <algorithm>
#include <utility>

namespace veltro {
namespace {

std::array<char, 32> LowBytes(const char16_t (&text)[32]) {
  std::array<char, 32> bytes{};
  std::ranges::transform(text, bytes.begin(), [](char16_t unit) { return static_cast<char>(unit); });
  return bytes;
}

}  // namespace

void SubVideoCapture::Close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  const CScopePtr<IAVDCapture> capture = std::move(capture_);
  const std::shared_ptr<CZorVirtualSonde> sonde = std::move(sonde_);
  lock.unlock();
  if (sonde) sonde->Stop();
  if (!capture) return;
  capture->SetCaptureCallback(nullptr);
  capture->Stop();
}

CScopePtr<IAVDCapture> SubVideoCapture::Get() {
  std::lock_guard lock(mutex_);
  return capture_;
}

CScopePtr<IAVDCapture> SubVideoCapture::GetOrCreate() {
  std::lock_guard lock(mutex_);
  if (capture_ || closed_) return capture_;
  capture_ = create_();
  if (capture_) {
    capture_->SetOutputFormat(kCaptureFormatI420);
    capture_->SetCaptureCallback(&callback_);
  }
  return capture_;
}

void SubVideoCapture::SetScreen(const tagRECT& region, uint32_t window, uint32_t flags) {
  {
    std::lock_guard lock(mutex_);
    screen_ = {region, window, screen_.frame_rate, flags};
  }
  ApplyScreen();
}

void SubVideoCapture::SetScreenFrameRate(uint32_t frame_rate) {
  {
    std::lock_guard lock(mutex_);
    if (std::exchange(screen_.frame_rate, frame_rate) == frame_rate) return;
  }
  ApplyScreen();
}

void SubVideoCapture::ApplyScreen() {
  const CScopePtr<IAVDCapture> capture = GetOrCreate();
  std::unique_lock lock(mutex_);
  const Screen screen = screen_;
  lock.unlock();
  if (capture) capture->SetScreenCapture(screen.region, screen.window, screen.frame_rate, screen.flags);
}

bool SubVideoCapture::GetInfo(const std::string& camera_name, uint32_t format_index, uint32_t* capturing,
                              tagSubCaptureInfo* info) {
  const CScopePtr<IAVDCapture> capture = GetOrCreate();
  if (!capture) return false;
  tagAVDQueryRecord record;
  const HRESULT result = capture->QueryDevice(camera_name, format_index, capturing, info ? &record : nullptr);
  if (result < 0) return false;
  if (info)
    *info = {record.u64Value, LowBytes(record.szFirst), LowBytes(record.szSecond), record.dwFirst, record.dwSecond};
  return result != S_FALSE;
}

void SubVideoCapture::EnableSonde(bool on) {
  std::unique_lock lock(mutex_);
  if (on && !sonde_ && capture_) {
    sonde_ = std::make_shared<CZorVirtualSonde>([capture = capture_](CZorVirtualSonde::Buffer buffer) {
      uint32_t bytes = 0, sample_rate = 0, channels = 0;
      capture->PullAudio(buffer.data(), &bytes, &sample_rate, &channels);
    });
  }
  const std::shared_ptr<CZorVirtualSonde> sonde = sonde_;
  lock.unlock();
  if (!sonde) return;
  on ? sonde->Start() : sonde->Stop();
}

}  // namespace veltro
