#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "keel/text.h"
#include "pivra/loader.h"
#include "tests/support/wait.h"

namespace veltro::test {

struct CapturedFrame {
  uint32_t format = 0;
  tagSIZE size;
  std::vector<uint8_t> bytes;

  // Y, U and V at a point of an I420 frame.
  std::vector<int> Yuv(int x, int y) const {
    const size_t luma = size.cx * size.cy, chroma = y / 2 * (size.cx / 2) + x / 2;
    return {bytes.at(y * size.cx + x), bytes.at(luma + chroma), bytes.at(luma * 5 / 4 + chroma)};
  }
};

// A capture object, and what it has delivered.
class WatchedCapture final : public IAVDCaptureCallback {
 public:
  explicit WatchedCapture(CScopePtr<IAVDCapture> object = CreateAVDCapture()) : capture(std::move(object)) {
    capture->SetCaptureCallback(this);
  }
  ~WatchedCapture() { capture = nullptr; }

  IAVDCapture* operator->() const { return capture; }

  HRESULT Start(uint32_t camera) { return capture->SelectDevice(camera) == S_OK ? capture->Start() : E_INVALIDARG; }

  std::string Text(uint32_t kind) const {
    std::string text;
    capture->GetDeviceString(kind, text);
    return text;
  }

  std::vector<std::string> List(uint32_t kind) const {
    uint32_t count = 0;
    capture->GetDeviceCount(count);
    std::vector<std::string> texts;
    while (texts.size() < count && capture->SelectDevice(texts.size()) == S_OK) texts.push_back(Text(kind));
    return texts;
  }

  // The next frame of that size; earlier ones are dropped.
  CapturedFrame AwaitFrame(tagSIZE size) {
    CapturedFrame found;
    EXPECT_TRUE(WaitUntil([&] {
      for (CapturedFrame& frame : frames.Take()) {
        if (frame.size == size && found.bytes.empty()) found = std::move(frame);
      }
      return !found.bytes.empty();
    })) << size.cx
        << "x" << size.cy;
    return found;
  }

  HRESULT OnCaptureEvent(uint32_t event, uint32_t, uint32_t, uintptr_t value, uint32_t) override {
    if (event == kCaptureEventLog) log.Add(bi_utf162utf8(reinterpret_cast<const char16_t*>(value)));
    if (event == kCaptureEventFirstFrame) first_frames.Add(value);
    if (event == kCaptureEventNoFrame && during_no_frame) during_no_frame();
    if (event == kCaptureEventNoFrame) no_frames.Add(true);
    return S_OK;
  }

  HRESULT OnCaptureFrame(uint32_t format, std::span<const uint8_t> frame, tagSIZE size, std::span<const uint8_t>,
                         uint8_t) override {
    if (during_frame) during_frame();
    frames.Add({format, size, {frame.begin(), frame.end()}});
    return S_OK;
  }

  CScopePtr<IAVDCapture> capture;
  std::function<void()> during_frame, during_no_frame;  // set before starting
  Recorder<CapturedFrame> frames;
  Recorder<std::string> log;
  Recorder<uintptr_t> first_frames;
  Recorder<bool> no_frames;
};

struct DetectRecorder final : IAVDCameraDetectCallback {
  int32_t OnVideoDeviceDetect(uint32_t count) override {
    counts.Add(count);
    return 0;
  }
  Recorder<uint32_t> counts;
};

}  // namespace veltro::test
