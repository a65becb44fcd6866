/*
 * Remembers the user's choice of camera and applies it to a device only when capture starts or the
 * camera's ability is asked for, so a choice can be made before there is a device. Enumeration
 * moves the device from camera to camera and stores the list that the lookups read. Starting
 * selects the camera again, then sets the size, then captures. Where both locks are needed,
 * m_lockSelection is taken before m_lock, and any new code must keep that order.
 */
#include "zorsdk/videologic/capture/camera_ctrller.h"

#include <algorithm>
#include <map>

#include "base/log.h"
#include "keel/text.h"
#include "pivra/pivra.h"

namespace veltro {
namespace {

constexpr tagSIZE kDefaultCaptureSize{320, 240};
constexpr uint32_t kSmoothFrameRate = 15;

// The device takes an untyped pointer, and the kind tells what it points to: a uint32_t for an
// index, a std::u16string for an identifier.
bool SelectByIndex(IAVCamera& camera, uint32_t index) { return camera.SelectDevice(kSelectByIndex, &index); }

std::optional<std::string> DeviceString(IAVCamera& camera, uint32_t kind) {
  std::u16string text;
  if (!camera.GetDeviceString(kind, &text)) return std::nullopt;
  return bi_utf162utf8(text);
}

// One format for each size, at its highest rate, ordered by width and then height.
std::vector<tagVideoFormat> FastestFormats(IAVCamera& camera) {
  std::vector<tagAVCamParam> offered;
  camera.GetCaptureFormats(&offered);
  std::map<tagSIZE, uint32_t> rates;
  for (const tagAVCamParam& format : offered) {
    // A size met for the first time starts at rate 0, so 640x480 offered at 15 and then at 30 ends
    // as one entry at 30.
    uint32_t& rate = rates[{format.nWidth, format.nHeight}];
    rate = std::max(rate, format.dwFps);
  }
  std::vector<tagVideoFormat> formats;
  formats.reserve(rates.size());
  for (const auto& [size, rate] : rates) {
    formats.push_back({static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), rate});
  }
  return formats;
}

}  // namespace

// Sizes must match exactly and the rate is checked first: 1280x720 at 14 and 1920x1080 at 30 both
// give kCameraLevelNone, while 1280x720 at 15 gives level 3, or 2 for a limited model.
uint16_t CameraLevelOf(const tagVideoFormat& format, bool limited) {
  if (format.dwFps < kSmoothFrameRate) return kCameraLevelNone;
  if (format.dwWidth == 1280 && format.dwHeight == 720) return limited ? kCameraLevelLimitedHd : kCameraLevelHd;
  return format.dwWidth == 640 && format.dwHeight == 480 ? kCameraLevelVga : kCameraLevelNone;
}

CCameraCtrller::Choice CCameraCtrller::GetChoice() const {
  std::lock_guard lock(m_lock);
  return m_choice;
}

// An identifier takes precedence, even over an index of kNoCamera. kDefaultCamera goes straight to
// the first camera, since -2 passed as an unsigned index would become 4294967294.
bool CCameraCtrller::Select(const Choice& choice, IAVCamera& camera) {
  if (choice.bUseGUID) {
    const std::u16string id = bi_utf82utf16(choice.strGUID);
    return camera.SelectDevice(kSelectById, &id) || SelectByIndex(camera, 0);
  }
  if (choice.nID == kNoCamera) return false;
  return (choice.nID != kDefaultCamera && SelectByIndex(camera, choice.nID)) || SelectByIndex(camera, 0);
}

bool CCameraCtrller::CanStart() const {
  const Choice choice = GetChoice();
  ZOR_LOG("CCameraCtrller::CanStart m_bUseGUID = %d m_nID = %d", choice.bUseGUID, choice.nID);
  // Judges the stored choice alone and asks no device, so Start can still fail after a true
  // answer.
  return choice.bUseGUID || choice.nID != kNoCamera;
}

bool CCameraCtrller::Start(const tagVideoQosParam& param, IAVCamera* camera) {
  const Choice choice = GetChoice();
  ZOR_LOG("CCameraCtrller::Start pCamera = %p m_bUseGUID = %d", static_cast<void*>(camera), choice.bUseGUID);
  if (!camera) return false;

  std::lock_guard selection(m_lockSelection);
  const bool selected = Select(choice, *camera);
  if (selected) {
    const tagVideoStreamQos& stream = param.oBigStream;
    // Comes between selection and start, so that capture begins at the wanted size. A stream of
    // 0x0 falls back as described for SetCaptureSize.
    Resize(*camera, {static_cast<int32_t>(stream.dwWidth), static_cast<int32_t>(stream.dwHeight)});
    camera->SetCaptureParam(kCaptureParamCamera, 1, 0, 0, 0);
  }
  const bool started = selected && camera->StartCapture();
  ZOR_LOG("CCameraCtrller::Start bBind = %d bRes = %d", selected, started);
  return started;
}

void CCameraCtrller::EnumDevice(IAVCamera* camera) {
  if (!camera) return;
  std::lock_guard selection(m_lockSelection);
  // Stays 0 when there is no plug-in to fill it in, and the stored list then becomes empty.
  uint32_t count = 0;
  camera->GetDeviceCount(&count);
  std::vector<tagZorDeviceInfo> devices(count);
  for (uint32_t index = 0; index < count; ++index) {
    SelectByIndex(*camera, index);
    // The strings are those of the camera just selected, so the selection has to come first. A
    // missing string is stored as empty, which keeps each entry's position equal to its nID.
    devices[index].strID = DeviceString(*camera, kDeviceStringId).value_or("");
    devices[index].strName = DeviceString(*camera, kDeviceStringName).value_or("");
    devices[index].nID = index;
  }
  std::lock_guard lock(m_lock);
  // The finished list replaces the old one in a single step, so readers see one or the other and
  // not a partly filled list.
  m_vecDevices = std::move(devices);
}

uint32_t CCameraCtrller::GetDeviceCount() const {
  std::lock_guard lock(m_lock);
  return static_cast<uint32_t>(m_vecDevices.size());
}

std::optional<tagZorDeviceInfo> CCameraCtrller::GetDeviceInfo(uint32_t index) const {
  std::lock_guard lock(m_lock);
  // An enumeration may shorten the list between GetDeviceCount and this call, so an index that was
  // valid a moment ago can answer nothing.
  if (index >= m_vecDevices.size()) return std::nullopt;
  return m_vecDevices[index];
}

void CCameraCtrller::SetDeviceID(const std::string& id) {
  if (id.empty()) {
    ZOR_LOG("CCameraCtrller::SetDeviceID strGUID is empty");
    return SetDeviceID(kDefaultCamera);
  }
  ZOR_LOG("CCameraCtrller::SetDeviceID(%s)", id.c_str());
  std::lock_guard lock(m_lock);
  m_choice.strGUID = id;
  // The flag decides which field counts. The stored index is kept but ignored until an index is
  // set again.
  m_choice.bUseGUID = true;
}

void CCameraCtrller::SetDeviceID(int32_t index) {
  ZOR_LOG("CCameraCtrller::SetCameSetDeviceIDraDeviceID(%d)", index);
  std::lock_guard lock(m_lock);
  m_choice.nID = index;
  m_choice.bUseGUID = false;
}

std::optional<std::string> CCameraCtrller::GetDeviceName(IAVCamera* camera) {
  return camera ? DeviceString(*camera, kDeviceStringName) : std::nullopt;
}

void CCameraCtrller::SetCaptureSize(IAVCamera* camera, int32_t width, int32_t height) {
  if (!camera) return;
  std::lock_guard selection(m_lockSelection);
  Resize(*camera, {width, height});
}

// The caller holds m_lockSelection.
void CCameraCtrller::Resize(IAVCamera& camera, tagSIZE size) {
  if (size.cx == 0 || size.cy == 0) size = m_sizeCapture == tagSIZE{} ? kDefaultCaptureSize : m_sizeCapture;
  // The exchange stores the new size and yields the old one, so the device hears only of changes.
  // Two calls with 0x0 on a fresh object send 320x240 once: the second finds it already stored.
  if (std::exchange(m_sizeCapture, size) != size) camera.SetCaptureSize(&size);
}

void CCameraCtrller::SetFrameSize(tagSIZE size) {
  std::lock_guard lock(m_lock);
  m_sizeFrame = size;
}

tagSIZE CCameraCtrller::GetFrameSize() const {
  std::lock_guard lock(m_lock);
  return m_sizeFrame;
}

void CCameraCtrller::SetLimitedDeviceNames(std::span<const std::string> names) {
  std::lock_guard lock(m_lock);
  m_setLimitedDevice = {names.begin(), names.end()};
}

uint16_t CCameraCtrller::GetCameraAbility(IAVCamera* camera, tagVideoLimit& limit) {
  std::lock_guard selection(m_lockSelection);
  if (!camera || !Select(GetChoice(), *camera)) return kCameraLevelNone;

  // A record that the caller supplies is filled in place, and its strName stays as it was when the
  // camera gives no model.
  tagCameraCapability& capability = limit.pCameraCap ? *limit.pCameraCap : limit.pCameraCap.emplace();
  bool limited = false;
  if (const auto model = DeviceString(*camera, kDeviceStringModel)) {
    capability.strName = *model;
    // Held for the lookup only, because the formats are read from the device next.
    std::lock_guard lock(m_lock);
    limited = m_setLimitedDevice.contains(*model);
  }
  capability.vecFormat = FastestFormats(*camera);
  capability.dwSrcType = GetSrcType();

  uint16_t level = kCameraLevelNone;
  // The best format decides: 640x480 at 30 together with 1280x720 at 10 gives kCameraLevelVga, as
  // the larger one is too slow to count.
  for (const tagVideoFormat& format : capability.vecFormat) level = std::max(level, CameraLevelOf(format, limited));
  return level;
}

}  // namespace veltro
