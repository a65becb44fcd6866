/*
 * Translates camera calls into calls of the plug-in's capture object, converting UTF-16 text to
 * UTF-8 on the way in and back on the way out. Without a plug-in, the operations that need one
 * answer false. In the other direction, the plug-in reports events and frames to this object,
 * which passes them to the host callback if there is one. Failures, exceptions among them, reach
 * callers of the operations that go through Call as a plain false.
 */
#include "zorsdk/videologic/capture/plugin_capture.h"

#include <algorithm>
#include <utility>

#include "keel/fault_report.h"
#include "keel/text.h"
#include "zorsdk/videologic/capture/recognizer_registry.h"

namespace veltro {
namespace {

// A field that is filled to its last character has no terminator, and is then taken whole.
std::u16string UpToZero(std::span<const char16_t> field) { return {field.begin(), std::ranges::find(field, u'\0')}; }

}  // namespace

CPluginCaptureImplWin::CPluginCaptureImplWin(CScopePtr<IAVDCapture> capture) : m_spCapture(std::move(capture)) {
  if (m_spCapture) m_spCapture->SetCaptureCallback(this);
}

// The callback is detached first, so that stopping is not reported to an object on its way out.
// The recognizer goes last, after the stop has been requested.
void CPluginCaptureImplWin::Shutdown() {
  Call(&IAVDCapture::SetCaptureCallback, nullptr);
  StopCapture();
  SetImageRecognizer(nullptr);
}

// Needs no plug-in: the host is kept in the proxy, where each later event or frame looks it up.
bool CPluginCaptureImplWin::SetCallback(IAVCameraCallback* callback) {
  m_pCallback->SetHost(callback);
  return true;
}

// Inside a catch.
void CPluginCaptureImplWin::TellFailedCall() {
  // Building or reporting the text may throw as well, for instance when memory is short.
  // Swallowing that lets Call still answer false.
  try {
    kl::ReportFault("A call of the camera plug-in failed: " + kl::FailureText());
  } catch (...) {
  }
}

bool CPluginCaptureImplWin::SetCaptureParam(uint32_t property, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4) {
  return Call(&IAVDCapture::SetCaptureParam, property, p1, p2, p3, p4);
}

bool CPluginCaptureImplWin::GetDeviceCount(uint32_t* count) {
  if (!m_spCapture || !count) return false;
  *count = 0;
  // On failure the caller finds 0, unless the plug-in wrote a count before it failed.
  return Call(&IAVDCapture::GetDeviceCount, *count);
}

bool CPluginCaptureImplWin::SelectDevice(uint32_t kind, const void* value) {
  if (!value) return false;
  // The kind must match what the pointer really points to, as the casts cannot check it. Other
  // kinds answer false.
  if (kind == kSelectByIndex) return Call(&IAVDCapture::SelectDevice, *static_cast<const uint32_t*>(value));
  return kind == kSelectById &&
         Call(&IAVDCapture::SelectDeviceById, bi_utf162utf8(*static_cast<const std::u16string*>(value)));
}

bool CPluginCaptureImplWin::GetDeviceString(uint32_t kind, std::u16string* text) {
  std::string utf8;
  // An empty string counts as a failure, and `text` is left untouched then.
  if (!text || !Call(&IAVDCapture::GetDeviceString, kind, utf8) || utf8.empty()) return false;
  *text = bi_utf82utf16(utf8);
  return true;
}

bool CPluginCaptureImplWin::GetCaptureFormats(std::vector<tagAVCamParam>* formats) {
  return formats && Call(&IAVDCapture::GetCaptureFormats, *formats);
}

bool CPluginCaptureImplWin::SetCaptureSize(const tagSIZE* size) {
  return size && Call(&IAVDCapture::SetCaptureSize, size->cx, size->cy);
}

bool CPluginCaptureImplWin::SetImageRecognizer(IAVImageRecognizer* recognizer) {
  if (!m_spCapture) return false;
  std::unique_lock lock(m_lockRecognizer, std::try_to_lock);
  if (!lock) {
    // The lock's holder may be waiting in the plug-in for this very recognition to end, so it is not waited for.
    if (IsInsideRecognizer()) return false;
    lock.lock();
  }
  // Returning here keeps a recognizer that is set twice from being registered twice.
  if (recognizer == m_pRecognizer) return true;
  // The plug-in gets the new recognizer before the old one is unregistered, so the old one's
  // registration lasts until the plug-in has been told to let go of it.
  m_spCapture->SetImageRecognizer(recognizer ? RegisterRecognizer(recognizer, this) : nullptr);
  UnregisterRecognizer(std::exchange(m_pRecognizer, recognizer), this);
  return true;
}

bool CPluginCaptureImplWin::SetScreenCapture(const tagRECT* region, uint32_t window, uint32_t frame_rate) {
  const bool was_screen = m_bScreenSource.exchange(true);
  if (!m_spCapture) return false;
  m_spCapture->SetScreenCapture(region ? *region : tagRECT{}, window, frame_rate, 0);
  // Only a capture that already had the screen as its source is started again here. On the first
  // switch to the screen, starting is left to the caller.
  if (was_screen && IsCapturing()) StartCapture();
  return true;
}

bool CPluginCaptureImplWin::ForwardOp14(const std::u16string& camera_name) {
  return Call(&IAVDCapture::SelectDeviceByName, bi_utf162utf8(camera_name));
}

bool CPluginCaptureImplWin::ForwardOp25(uint8_t* buffer, uint32_t* bytes, uint32_t* sample_rate, uint32_t* channels) {
  if (!m_spCapture) return false;
  m_spCapture->PullAudio(buffer, bytes, sample_rate, channels);
  return true;
}

bool CPluginCaptureImplWin::ForwardOp26(const std::u16string& camera_name, const uint8_t* value, bool* flag,
                                        tagCaptureQueryInfo* info) {
  if (!m_spCapture || !value || !flag || !info) return false;
  // The plug-in works on a 32-bit flag, so the bool is widened for the call, and any non-zero
  // result, such as 2, comes back as true.
  uint32_t wide_flag = *flag;
  tagAVDQueryRecord record;
  // Only a negative answer is a failure here, whereas Call accepts nothing but S_OK. The caller's
  // flag and info are written only after this check.
  if (m_spCapture->QueryDevice(bi_utf162utf8(camera_name), *value, &wide_flag, &record) < 0) return false;
  *flag = wide_flag != 0;
  *info = {record.u64Value, UpToZero(record.szFirst), UpToZero(record.szSecond), record.dwFirst, record.dwSecond};
  return true;
}

HRESULT CPluginCaptureImplWin::OnCaptureEvent(uint32_t event, uint32_t p1, uint32_t p2, uintptr_t p3, uint32_t p4) {
  // Looked up once, so that the check and the call concern the same host even if SetCallback runs
  // in between.
  const auto receiver = m_pCallback->GetHost();
  if (!receiver) return E_FAIL;
  receiver->OnCaptureEvent(event, p1, p2, p3, p4);
  return S_OK;
}

HRESULT CPluginCaptureImplWin::OnCaptureFrame(uint32_t format, std::span<const uint8_t> frame, tagSIZE size,
                                              std::span<const uint8_t> recognized, uint8_t flag) {
  const auto receiver = m_pCallback->GetHost();
  // Tells the plug-in that nobody took the frame.
  if (!receiver) return E_FAIL;
  receiver->OnCaptureFrame(format, frame, size, recognized, flag);
  return S_OK;
}

}  // namespace veltro
