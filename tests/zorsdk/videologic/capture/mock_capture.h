/*
 * Replaces the capture plug-in with a gmock object, so tests can watch, script or fail the calls a
 * camera object makes. MockedCamera joins such a mock to a real VideoCaptureHelper, whose calls
 * then land in the mock.
 */
#pragma once

#include <gmock/gmock.h>

#include "zorsdk/videologic/capture/plugin_capture.h"

namespace veltro::test {

// Stands for the plug-in where its calls are to be watched or made to fail. What is not expected answers S_OK.
class MockCapture : public IAVDCapture {
 public:
  MOCK_METHOD(HRESULT, SetCaptureCallback, (IAVDCaptureCallback*), (override));
  MOCK_METHOD(HRESULT, SetImageRecognizer, (IAVDImageRecognizer*), (override));
  MOCK_METHOD(HRESULT, SetCaptureParam, (uint32_t, uint32_t, uint32_t, uint32_t, uint32_t), (override));
  MOCK_METHOD(HRESULT, GetDeviceCount, (uint32_t&), (override));
  MOCK_METHOD(HRESULT, SelectDevice, (uint32_t), (override));
  MOCK_METHOD(HRESULT, SelectDeviceById, (std::string_view), (override));
  MOCK_METHOD(HRESULT, SelectDeviceByName, (std::string_view), (override));
  // Without an action the string is left as it was while the call still reports success.
  MOCK_METHOD(HRESULT, GetDeviceString, (uint32_t, std::string&), (override));
  MOCK_METHOD(HRESULT, GetCaptureFormats, (std::vector<tagAVCamParam>&), (override));
  MOCK_METHOD(HRESULT, QueryDevice, (std::string_view, uint32_t, uint32_t*, tagAVDQueryRecord*), (override));
  MOCK_METHOD(HRESULT, SetCaptureSize, (uint32_t, uint32_t), (override));
  MOCK_METHOD(HRESULT, SetOutputFormat, (uint32_t), (override));
  MOCK_METHOD(HRESULT, SetScreenCapture, (const tagRECT&, uint32_t, uint32_t, uint32_t), (override));
  MOCK_METHOD(HRESULT, SetScreenCaptureOption, (uint32_t), (override));
  MOCK_METHOD(HRESULT, UseScreen, (uint32_t), (override));
  MOCK_METHOD(HRESULT, Start, (), (override));
  MOCK_METHOD(HRESULT, Stop, (), (override));
  // The default S_OK means capturing; a test of a stopped camera must answer S_FALSE.
  MOCK_METHOD(HRESULT, IsCapturing, (), (override));
  MOCK_METHOD(HRESULT, Pause, (), (override));
  MOCK_METHOD(HRESULT, IsPaused, (), (override));
  MOCK_METHOD(HRESULT, PullAudio, (uint8_t*, uint32_t*, uint32_t*, uint32_t*), (override));
  MOCK_METHOD(HRESULT, Control, (uint32_t, uint32_t, uint32_t), (override));
};

struct MockedCamera {
  // Must precede camera, which is built from it. The helper's first call is made during
  // construction, before a test can set expectations here, so a test of that call has to build the
  // pair itself.
  const CScopePtr<MockCapture> plugin = MakeRef<testing::NiceMock<MockCapture>>();
  VideoCaptureHelper camera{plugin};
};

}  // namespace veltro::test
