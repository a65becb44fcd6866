/*
 * Makes, configures and closes one capture object on behalf of several threads. Whichever call
 * needs the object first creates it through EnsureCapture, under the lock; other calls take a
 * reference and use it with the lock released, apart from the screen settings. Close ends this for
 * good, as closed_ keeps EnsureCapture from calling the factory again.
 */
#include "zorsdk/videologic/sub_capture.h"

#include <algorithm>
#include <utility>

namespace veltro {
namespace {

// Only units up to 0xFF come through whole: 0x0041 becomes 0x41, but so does 0x0141. All 32 are
// converted, with no search for a terminator.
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
  // The sonde goes first, as its callback pulls audio from the capture object.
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
  return EnsureCapture();
}

IAVDCapture* SubVideoCapture::EnsureCapture() {
  if (capture_ || closed_) return capture_;
  capture_ = create_();
  if (capture_) {
    capture_->SetOutputFormat(kCaptureFormatI420);
    capture_->SetCaptureCallback(&callback_);
  }
  return capture_;
}

void SubVideoCapture::SetScreen(const tagRECT& region, uint32_t window, uint32_t flags) {
  std::lock_guard lock(mutex_);
  screen_ = {region, window, screen_.frame_rate, flags};
  ApplyScreen();
}

void SubVideoCapture::SetScreenIsSource(bool is_source) {
  std::lock_guard lock(mutex_);
  screen_is_source_ = is_source;
}

void SubVideoCapture::SetScreenFrameRate(uint32_t frame_rate) {
  std::lock_guard lock(mutex_);
  // While another source is in use the rate is not even stored, because && stops before the
  // exchange. With the screen as the source, a change from 5 to 10 is applied and a second 10 does
  // nothing.
  if (screen_is_source_ && std::exchange(screen_.frame_rate, frame_rate) != frame_rate) ApplyScreen();
}

// Were the lock not held, flow control could put back a region that the host has just replaced. The call waits for none
// of the plug-in's threads.
void SubVideoCapture::ApplyScreen() {
  if (IAVDCapture* const capture = EnsureCapture()) {
    capture->SetScreenCapture(screen_.region, screen_.window, screen_.frame_rate, screen_.flags);
  }
}

bool SubVideoCapture::GetInfo(const std::string& camera_name, uint32_t format_index, uint32_t* capturing,
                              tagSubCaptureInfo* info) {
  const CScopePtr<IAVDCapture> capture = GetOrCreate();
  if (!capture) return false;
  tagAVDQueryRecord record;
  const HRESULT result = capture->QueryDevice(camera_name, format_index, capturing, info ? &record : nullptr);
  // S_FALSE passes here: info is then filled, yet the answer is still false.
  if (result < 0) return false;
  if (info) {
    *info = {record.u64Value, LowBytes(record.szFirst), LowBytes(record.szSecond), record.dwFirst, record.dwSecond};
  }
  return result != S_FALSE;
}

void SubVideoCapture::EnableSonde(bool on) {
  std::unique_lock lock(mutex_);
  if (on && !sonde_ && capture_) {
    // The callback holds a reference of its own, so the object stays alive as long as the sonde
    // may pull from it. Switching off keeps the sonde for the next start.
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
