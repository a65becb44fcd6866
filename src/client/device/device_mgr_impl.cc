#include "client/device/device_mgr_impl.h"

#include <veltro/av/error.h>

#include <algorithm>
#include <utility>

#include "base/posted_call.h"
#include "client/device/device_guards.h"

namespace veltro::av {

// ---- Life and enumeration ----

int AVDeviceMgrImpl::Init(IInitDeviceCallBack* init_callback) {
  CLIENT_LOG("Init. init_callback == %p, is_inited_ = %d", static_cast<void*>(init_callback), is_inited_);
  if (is_inited_) {
    CLIENT_ERROR("ERROR. AV_ERR_HAS_IN_THE_STATE.");
    return AV_ERR_HAS_IN_THE_STATE;
  }
  if (!init_callback) {
    CLIENT_ERROR("ERROR. init_callback == NULL.");
    return AV_ERR_INVALID_ARGUMENT;
  }
  REQUIRE_LOGIC(Enumerate(), AV_ERR_ROOM_NOT_EXIST);
  init_callback_ = init_callback;
  return AV_OK;
}

// A late listing then finds no callback, and is acted on as a later one would be only once the manager is initialised.
bool AVDeviceMgrImpl::FailInit(int error) {
  if (is_inited_ || !init_callback_) return false;
  CLIENT_ERROR("ERROR. The listing of the devices is given up. ret_code = %d.", error);
  std::exchange(init_callback_, nullptr)->OnInitDeviceCallback(error);
  return true;
}

int AVDeviceMgrImpl::Uninit() {
  CLIENT_LOG("Uninit. is_inited_ = %d", is_inited_);
  enum_callback_.Detach();
  weak_.Detach();
  OnUninit();
  for (const auto& device : registry_.TakeAll()) device->Close();
  init_callback_ = nullptr;
  host_ = nullptr;
  REQUIRE_INITED(std::exchange(is_inited_, false), AV_ERR_FAILED);
  return AV_OK;
}

bool AVDeviceMgrImpl::Enumerate() {
  if (!EnumDevice(enum_callback_)) return false;
  ++pending_enumerations_;
  return true;
}

// Only the last of overlapping enumerations is acted on: an earlier list may be older than a change already announced.
void AVDeviceMgrImpl::OnEnumDeviceCallback() {
  if (--pending_enumerations_ > 0) return;
  REQUIRE_LOGIC(IsRoomInited(), );
  if (is_inited_) return OnDetectEnumCallback();
  if (!init_callback_) return;

  OnInitEnumCallback();
  is_inited_ = true;
  std::exchange(init_callback_, nullptr)->OnInitDeviceCallback(AV_OK);
}

// ---- Callbacks and queries ----

void AVDeviceMgrImpl::SetDeviceOperationCallback(DeviceOperationCallback callback, void* custom_data) {
  operation_callback_ = {callback, custom_data};
}

void AVDeviceMgrImpl::SetDeviceChangeCallback(DeviceChangeCallback callback, void* custom_data) {
  change_callback_ = {callback, custom_data};
}

void AVDeviceMgrImpl::SetDeviceDetectCallback(DeviceDetectCallback callback, void* custom_data) {
  detect_callback_ = {callback, custom_data};
}

void AVDeviceMgrImpl::CheckEnable() const {
  REQUIRE_MAIN_THREAD();
  CheckIsEnabled();
}

bool AVDeviceMgrImpl::CheckIsEnabled() const {
  REQUIRE_ROOM(IsRoomInited(), false);
  REQUIRE_INITED(is_inited_, false);
  return false;
}

int AVDeviceMgrImpl::GetInputDeviceCount() { return CountOf(registry_.devices(kInput)); }
int AVDeviceMgrImpl::GetOutputDeviceCount() { return CountOf(registry_.devices(kOutput)); }
int AVDeviceMgrImpl::GetSelectedInputDeviceCount() { return CountOf(registry_.selected_devices(kInput)); }
int AVDeviceMgrImpl::GetSelectedOutputDeviceCount() { return CountOf(registry_.selected_devices(kOutput)); }

AVDevice* AVDeviceMgrImpl::GetInputDevice(int index) { return DeviceAt(registry_.devices(kInput), index, __func__); }
AVDevice* AVDeviceMgrImpl::GetOutputDevice(int index) { return DeviceAt(registry_.devices(kOutput), index, __func__); }

AVDevice* AVDeviceMgrImpl::GetSelectedInputDevice(int index) {
  return DeviceAt(registry_.selected_devices(kInput), index, __func__);
}

AVDevice* AVDeviceMgrImpl::GetSelectedOutputDevice(int index) {
  return DeviceAt(registry_.selected_devices(kOutput), index, __func__);
}

int AVDeviceMgrImpl::CountOf(const DeviceList& list) const {
  REQUIRE_INITED(is_inited_, 0);
  return static_cast<int>(list.size());
}

AVDevice* AVDeviceMgrImpl::DeviceAt(const DeviceList& list, int index, const char* getter) const {
  REQUIRE_INITED(is_inited_, nullptr);
  if (index >= 0 && index < std::ssize(list)) return &list[static_cast<size_t>(index)]->Public();
  CLIENT_INFO("%s. ERROR. index = %d.", getter, index);
  return nullptr;
}

AVDevice* AVDeviceMgrImpl::GetDeviceById(const std::string& device_id) {
  REQUIRE_INITED(is_inited_, nullptr);
  if (AVDeviceImpl* const device = registry_.FindDeviceById(device_id)) return &device->Public();
  CLIENT_INFO("ERROR. GetDeviceById failed.");
  return nullptr;
}

int AVDeviceMgrImpl::GetDeviceByType(const std::string& type, AVDevice*** devices) {
  REQUIRE_INITED(is_inited_, 0);
  const DeviceList found = registry_.FindDevicesByType(type);
  if (devices && !found.empty()) {
    *devices = new AVDevice*[found.size()];
    std::ranges::transform(found, *devices, [](AVDeviceImpl* device) { return &device->Public(); });
  }
  return static_cast<int>(found.size());
}

// ---- Selection ----

int AVDeviceMgrImpl::SelectInputDevice(const std::string& device_id, bool is_select) {
  return Select(kInput, device_id, is_select);
}

int AVDeviceMgrImpl::SelectOutputDevice(const std::string& device_id, bool is_select) {
  return Select(kOutput, device_id, is_select);
}

void AVDeviceMgrImpl::ClearSelectedDevice(bool is_output) {
  REQUIRE_INITED(is_inited_, );
  registry_.ClearSelectedDevices(is_output ? kOutput : kInput);
}

int AVDeviceMgrImpl::Select(Direction direction, const std::string& device_id, bool is_select) {
  const char* const call = direction == kInput ? "SelectInputDevice" : "SelectOutputDevice";
  CLIENT_INFO("******%s. device_id = %s, is_select = %d.", call, device_id.c_str(), is_select);
  REQUIRE_MAIN_THREAD(AV_ERR_NOT_IN_MAIN_THREAD);
  REQUIRE_ROOM(IsRoomInited(), AV_ERR_ROOM_NOT_EXIST);
  if (!is_inited_) {
    CLIENT_INFO("******ERROR. AV_ERR_FAILED. is_inited_ == false.");
    return AV_ERR_FAILED;
  }

  AVDeviceImpl* const device = registry_.FindDeviceById(device_id);
  if (device && device->Public().IsSelected() == is_select) {
    CLIENT_INFO("******ERROR. AV_ERR_HAS_IN_THE_STATE.");
    return AV_ERR_HAS_IN_THE_STATE;
  }
  if (!device || KindOf(*device).direction != direction) {
    CLIENT_INFO("******ERROR. AV_ERR_DEVICE_NOT_EXIST.");
    return AV_ERR_DEVICE_NOT_EXIST;
  }

  const DeviceKind& kind = KindOf(*device);
  CLIENT_LOG("cur_oper_device_type = %s.", kind.type);
  if (const int conflict = direction == kInput ? CheckInputConflict(kind.type) : AV_OK; conflict != AV_OK) {
    CLIENT_INFO("******ERROR. CheckVideoInputDeviceOperationConfict. check_result = %d.", conflict);
    return conflict;
  }

  const int result = SelectDevice(kind, *device, is_select);
  if (result == AV_OK) {
    CLIENT_INFO("******%sing...", call);
  } else {
    CLIENT_INFO("******ERROR. %s failed. ret_code = %d.", call, result);
  }
  return result;
}

int AVDeviceMgrImpl::CheckInputConflict(const std::string&) { return AV_OK; }

const DeviceKind& AVDeviceMgrImpl::KindOf(AVDeviceImpl& device) const {
  return *std::ranges::find_if(kinds_, [&](const DeviceKind& kind) { return device.Public().GetType() == kind.type; });
}

// The marks change at once, before the engine has answered.
int AVDeviceMgrImpl::SelectDevice(const DeviceKind& kind, AVDeviceImpl& device, bool is_select) {
  CLIENT_LOG("%s%s. device_id = %s, is_select = %d.", kind.starred ? "******" : "", kind.routine,
             device.Public().GetId().c_str(), is_select);
  if (kind.busy_flag) {
    if (IsPending(kind)) {
      CLIENT_ERROR("ERROR. AV_ERR_EXCLUSIVE_OPERATION.");
      return AV_ERR_EXCLUSIVE_OPERATION;
    }
    pending_operations_.push_back(
        {&kind, OperationOf(is_select), is_select ? 1 : kind.stop_reports, device.Public().GetId()});
    CLIENT_LOG("%s == true", kind.busy_flag);
  }
  if (const int result = device.Enable(is_select); result != AV_OK) {
    CLIENT_ERROR("ERROR. %s failed.", kind.routine);
    std::erase_if(pending_operations_, [&](const PendingOperation& pending) { return pending.kind == &kind; });
    return result;
  }
  for (const auto& each : registry_.FindDevicesByType(kind.type)) {
    registry_.UpdateSelectedDevice(kind.direction, *each, is_select && each == &device);
  }
  CLIENT_LOG("%s. ret_code = %d.", kind.routine, AV_OK);
  return AV_OK;
}

// ---- Completion ----

void AVDeviceMgrImpl::OnDeviceOperation(DeviceOperation oper, const std::string& device_id, int ret_code) {
  RunOnMain(weak_, &AVDeviceMgrImpl::CompleteOperation, oper, device_id, ret_code);
}

void AVDeviceMgrImpl::PostDeviceOperation(DeviceOperation oper, const std::string& device_id, int ret_code) {
  PostToMain(weak_, &AVDeviceMgrImpl::CompleteOperation, oper, device_id, ret_code);
}

void AVDeviceMgrImpl::CompleteOperation(DeviceOperation oper, const std::string& device_id, int ret_code) {
  CLIENT_INFO("******OnDeviceOperation. device id = %s, oper = %d, ret code = %d.", device_id.c_str(), oper, ret_code);
  REQUIRE_ROOM(IsRoomInited(), );
  if (ret_code == AV_OK) {
    CLIENT_INFO("******DeviceOperation OK. ret_code = %d.", ret_code);
  } else {
    CLIENT_INFO("******ERROR. DeviceOperation failed. ret_code = %d.", ret_code);
  }

  AVDeviceImpl* device = registry_.FindDeviceById(device_id);
  if (!device) {
    CLIENT_INFO("******ERROR. AV_ERR_DEVICE_NOT_EXIST.");
    device = registry_.FindRemovedDevice(device_id);
  }
  if (device) {
    CLIENT_LOG("cur_oper_device_type = %s.", device->Public().GetType().c_str());
    OnDeviceOperated(*device, oper, ret_code);
    CountCompletion(KindOf(*device), oper, device->Public().GetId());
  } else {
    // The engine names no device when it stops a stream that never ran. Whoever waits for that must not wait for ever,
    // nor be freed by another kind's stop. Of the kinds that may have sent it, it is the oldest's: the engine keeps the
    // order, and a kind's operation stays the oldest until its last completion.
    const auto oldest = std::ranges::find_if(pending_operations_, [&](const PendingOperation& pending) {
      return pending.kind->enumerated && pending.oper == oper && MayStopUnnamed(*pending.kind);
    });
    if (oldest != pending_operations_.end()) CountCompletion(*oldest->kind, oper, {});
  }
  operation_callback_(this, oper, device_id, ret_code);
}

bool AVDeviceMgrImpl::IsPending(const DeviceKind& kind) const {
  return std::ranges::find(pending_operations_, &kind, &PendingOperation::kind) != pending_operations_.end();
}

// A completion of the other operation, or a start of another device, is a late one of the operation before, and ends
// nothing. A stop may name the device that ran before the one deselected, which never started.
void AVDeviceMgrImpl::CountCompletion(const DeviceKind& kind, DeviceOperation oper, const std::string& device_id) {
  const auto pending = std::ranges::find(pending_operations_, &kind, &PendingOperation::kind);
  if (pending == pending_operations_.end() || pending->oper != oper) return;
  if (oper == DEVICE_OPERATION_START && kind.starts_name_device && !device_id.empty() &&
      device_id != pending->device_id) {
    return;
  }
  if (--pending->completions_due <= 0) EndOperation(kind);
}

void AVDeviceMgrImpl::EndOperation(const DeviceKind& kind) {
  if (!kind.busy_flag) return;
  std::erase_if(pending_operations_, [&](const PendingOperation& pending) { return pending.kind == &kind; });
  CLIENT_INFO("******%s == false", kind.busy_flag);
}

}  // namespace veltro::av
