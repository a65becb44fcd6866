/*
 * Registers the video devices and keeps the list of cameras in step with what the video logic
 * reports. The first enumeration creates the camera driver, then the cameras, the remote video and
 * the external capture. Later ones are started by the plug-in's detection, posted to the main
 * thread, and add and remove cameras only. A camera that disappears or fails in an operation also
 * loses its selection, through GiveUpCamera.
 */
#include "client/device/video_device_mgr.h"

#include <veltro/av/error.h>

#include <optional>

#include "base/posted_call.h"
#include "client/common/client_text.h"
#include "client/device/camera_device_win.h"
#include "client/device/capture_devices.h"
#include "client/device/device_guards.h"
#include "client/device/remote_video_device.h"
#include "pivra/loader.h"
#include "zorsdk/videologic/video_logic_api.h"

namespace veltro::av {
namespace {

constexpr DeviceKind kKinds[] = {
    {.type = DEVICE_CAMERA,
     .direction = kInput,
     .routine = "SelectCamera",
     .busy_flag = "is_camera_device_operating_",
     .enumerated = true,
     .starred = true},
    {.type = DEVICE_EXTERNAL_CAPTURE,
     .direction = kInput,
     .routine = "SelectExternalCapture",
     .busy_flag = nullptr,
     .enumerated = false,
     .starred = true},
    {.type = DEVICE_REMOTE_VIDEO,
     .direction = kOutput,
     .routine = "SelectRemoteVideo",
     .busy_flag = "is_remote_video_device_operating_",
     .enumerated = false,
     .starred = true},
};

}  // namespace

AVVideoDeviceMgrImpl::AVVideoDeviceMgrImpl(IDeviceHost& host)
    : AVDeviceMgrImpl(host, kKinds), pivra_devices_(CreateAVDDevices()) {
  CLIENT_LOG("AVVideoDeviceMgrImpl::AVVideoDeviceMgrImpl");
  if (pivra_devices_) pivra_devices_->SetCameraDetectCallback(this);
}

AVVideoDeviceMgrImpl::~AVVideoDeviceMgrImpl() {
  // Called here because the base destructor can no longer reach this override.
  OnUninit();
  CLIENT_LOG("AVVideoDeviceMgrImpl::~AVVideoDeviceMgrImpl");
}

void AVVideoDeviceMgrImpl::OnUninit() {
  // The plug-in holds a plain pointer to this object, so it must be withdrawn before the object
  // goes.
  if (pivra_devices_) pivra_devices_->SetCameraDetectCallback(nullptr);
  camera_driver_.reset();
}

AVRemoteVideoDeviceImpl* AVVideoDeviceMgrImpl::GetRemoteVideoDevice() const {
  // The cast relies on OnInitEnumCallback, which registers this class for the remote video.
  return static_cast<AVRemoteVideoDeviceImpl*>(registry_.FindDeviceById(DEVICE_REMOTE_VIDEO));
}

// ---- Enumeration ----

bool AVVideoDeviceMgrImpl::EnumDevice(IZorEnumDeviceCallback* callback) {
  IZorVideoLogic* const logic = GetVideoLogic();
  if (logic) logic->EnumDevice(callback);
  return logic != nullptr;
}

void AVVideoDeviceMgrImpl::OnInitEnumCallback() {
  CLIENT_LOG("OnEnumVideoDeviceCallback.");
  // Must come before EnumCameraDevice, which hands a reference to the driver to each camera it
  // creates.
  camera_driver_ = std::make_unique<AVCameraDeviceWin>(*this, *GetVideoLogic());
  EnumCameraDevice();
  registry_.AddDevice(MakeRef<AVRemoteVideoDeviceImpl>(*this), kOutput);
  registry_.AddDevice(MakeRef<AVExternalCaptureImpl>(*this), kInput);
}

std::set<std::string> AVVideoDeviceMgrImpl::EnumCameraDevice() {
  IZorVideoLogic& logic = *GetVideoLogic();
  const uint32_t count = logic.GetCameraCount();
  CLIENT_LOG("EnumDevice. video camera device count = %u", count);
  if (count == 0) CLIENT_ERROR("EnumDevice. ERROR. video camera device count = %u", count);

  std::set<std::string> ids;
  // Runs from the last position to the first. The test comes before the decrement, so a count of 3
  // gives 2, 1, 0, and a count of 0 gives no pass although the type is unsigned.
  for (uint32_t position = count; position-- > 0;) {
    const std::optional<tagZorDeviceInfo> record = logic.GetCameraInfo(position);
    // A camera without a record is missing from the returned set too, so OnDetectEnumCallback
    // treats it as gone.
    if (!record) continue;
    CLIENT_LOG("EnumDevice. video camera device. device index = %u, device id = %s, device name = %s. ", record->nID,
               record->strID.c_str(), record->strName.c_str());
    const AVDevice::Info info = MakeDeviceInfo(WithCountedNul(record->strID), WithCountedNul(record->strName));
    registry_.AddDevice(MakeRef<AVCameraDeviceImpl>(*this, *camera_driver_, info), kInput);
    // Takes the id from `info`, after WithCountedNul, and not from the record, because
    // OnDetectEnumCallback looks up the devices' own ids in this set.
    ids.insert(info.device_id);
  }
  return ids;
}

int32_t AVVideoDeviceMgrImpl::OnVideoDeviceDetect(uint32_t) {
  // The reported count is not used, as the enumeration asks the video logic for the cameras
  // afresh. AV_OK says only that the work was posted.
  PostToMain(weak_, [this] { REQUIRE_LOGIC(Enumerate(), ); });
  return AV_OK;
}

void AVVideoDeviceMgrImpl::OnDetectEnumCallback() {
  const std::set<std::string> present = EnumCameraDevice();
  for (const auto& camera : registry_.FindDevicesByType(DEVICE_CAMERA)) {
    if (present.contains(camera->Public().GetId())) continue;
    // The order matters: the driver lets go of the camera and its selection ends while it is still
    // registered, and only then does it leave the registry.
    camera_driver_->Abandon(static_cast<AVCameraDeviceImpl&>(*camera));
    GiveUpCamera(*camera);
    registry_.RemoveDevice(camera->Public().GetId());
  }
  // Comes last, so that whoever is told finds the new cameras added and the missing ones removed.
  // It is called even when nothing changed.
  change_callback_(this);
}

// ---- Selection ----

// The cameras and the external capture exclude each other.
int AVVideoDeviceMgrImpl::CheckInputConflict(const std::string& device_type) {
  CLIENT_LOG("CheckVideoInputDeviceOperationConfict. device_type = %s", device_type.c_str());
  for (const auto& selected : registry_.selected_devices(kInput)) {
    // A selected device of the same type is no conflict here. With a camera selected, asking for
    // another camera passes, while asking for the external capture gives
    // AV_ERR_EXCLUSIVE_OPERATION.
    if (selected->Public().GetType() == device_type) continue;
    CLIENT_ERROR("ERROR. AV_ERR_EXCLUSIVE_OPERATION.");
    return AV_ERR_EXCLUSIVE_OPERATION;
  }
  return AV_OK;
}

void AVVideoDeviceMgrImpl::OnDeviceOperated(AVDeviceImpl& device, DeviceOperation oper, int ret_code) {
  if (device.Public().GetType() != DEVICE_CAMERA) return;
  // The preview's render is withdrawn after a stop whether or not the stop succeeded.
  if (oper == DEVICE_OPERATION_STOP) GetVideoLogic()->SetVideoRender(kPreviewUin, nullptr);
  if (ret_code != AV_OK) GiveUpCamera(device);
}

// The other members must not go on waiting for the video of a camera that did not open, or has gone.
void AVVideoDeviceMgrImpl::GiveUpCamera(AVDeviceImpl& camera) {
  // Both callers may pass a camera that is not selected. It has no selection to undo, and nothing
  // is stopped.
  if (!camera.Public().IsSelected()) return;
  static_cast<AVCameraDeviceImpl&>(camera).StopSending();
  registry_.UpdateSelectedDevice(kInput, camera, false);
}

}  // namespace veltro::av
