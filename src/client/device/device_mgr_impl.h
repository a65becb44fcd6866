#pragma once

#include <veltro/av/device_mgr.h>

#include <span>
#include <string>
#include <vector>

#include "client/device/device_host.h"
#include "client/device/device_registry.h"
#include "keel/weak_ref.h"
#include "zorsdk/media/enum_device_callback.h"

namespace veltro::av {

// How the devices of one type are selected.
struct DeviceKind {
  const char* type;
  Direction direction;
  const char* routine;    // the log's name for its selection
  const char* busy_flag;  // and for its pending operation; null when operations may overlap
  bool enumerated;        // there may be many, which come and go, and selecting one deselects the others
  bool starred = false;   // the selection's first log line begins with asterisks
  int stop_reports = 1;   // how many completions a deselection brings; it is over at the last
  // A selection may be answered more than once, and the last answers may come after the host has chosen again: only
  // a start that names the chosen device ends a selection.
  bool starts_name_device = false;
};

constexpr AVDeviceMgr::DeviceOperation OperationOf(bool is_select) {
  return is_select ? AVDeviceMgr::DEVICE_OPERATION_START : AVDeviceMgr::DEVICE_OPERATION_STOP;
}

// All that the audio and the video device manager have in common. Main thread, except where noted.
class AVDeviceMgrImpl : public AVDeviceMgr, public CRefCountSafe {
 public:
  // ---- For the context ----

  // Lists the room's devices, then calls the callback, never inside this call.
  int Init(IInitDeviceCallBack* init_callback);
  // Completes a listing still under way with `error`, now, when its own completion will not come. False, and nothing
  // changes, when none is under way.
  bool FailInit(int error);
  // Ends the manager's service for good, whether or not it was initialised: afterwards it calls neither the context nor
  // the host. It must come before the last release, and may come from inside a call to the host.
  int Uninit();
  // Completes a selection or deselection. `device_id` is in the form that the host knows. Any thread.
  void OnDeviceOperation(DeviceOperation oper, const std::string& device_id, int ret_code);

  // ---- For the devices ----

  bool IsInited() const { return is_inited_; }
  // Null after Uninit.
  IDeviceHost* host() const { return host_; }
  // Null without a room.
  IZorAudioLogic* GetAudioLogic() const { return host_ ? host_->GetAudioLogic() : nullptr; }
  IZorVideoLogic* GetVideoLogic() const { return host_ ? host_->GetVideoLogic() : nullptr; }
  // Queues OnDeviceOperation. Any thread.
  void PostDeviceOperation(DeviceOperation oper, const std::string& device_id, int ret_code);

  // ---- For the host ----

  void SetDeviceOperationCallback(DeviceOperationCallback callback, void* custom_data) override;
  void SetDeviceChangeCallback(DeviceChangeCallback callback, void* custom_data) override;
  void SetDeviceDetectCallback(DeviceDetectCallback callback, void* custom_data) override;
  void EnableInputDevice(bool) override { CheckEnable(); }
  void EnableOutputDevice(bool) override { CheckEnable(); }
  bool IsInputDeviceEnabled() override { return CheckIsEnabled(); }
  bool IsOutputDeviceEnabled() override { return CheckIsEnabled(); }
  int GetInputDeviceCount() override;
  AVDevice* GetInputDevice(int index) override;
  int GetOutputDeviceCount() override;
  AVDevice* GetOutputDevice(int index) override;
  int SelectInputDevice(const std::string& device_id, bool is_select) override;
  int SelectOutputDevice(const std::string& device_id, bool is_select) override;
  void ClearSelectedDevice(bool is_output) override;
  int GetSelectedInputDeviceCount() override;
  AVDevice* GetSelectedInputDevice(int index) override;
  int GetSelectedOutputDeviceCount() override;
  AVDevice* GetSelectedOutputDevice(int index) override;
  AVDevice* GetDeviceById(const std::string& device_id) override;
  int GetDeviceByType(const std::string& type, AVDevice*** devices) override;

 protected:
  // One of the host's functions, with its custom data.
  template <class Function>
  struct HostCallback {
    Function function = nullptr;
    void* custom_data = nullptr;

    template <class... Args>
    void operator()(const Args&... args) const {
      if (function) function(args..., custom_data);
    }
  };

  AVDeviceMgrImpl(IDeviceHost& host, std::span<const DeviceKind> kinds) : host_(&host), kinds_(kinds) {}

  // Has the engine list its devices anew. False without a room.
  bool Enumerate();
  // Selects or deselects as the host would.
  int Select(Direction direction, const std::string& device_id, bool is_select);

  AVDeviceMgrHelper registry_;
  HostCallback<DeviceChangeCallback> change_callback_;
  HostCallback<DeviceDetectCallback> detect_callback_;
  WeakOwner<AVDeviceMgrImpl> weak_{this};

 private:
  friend CZorEnumDeviceCallback<AVDeviceMgrImpl>;

  // Hands the callback to the logic's EnumDevice. False when there is no logic.
  virtual bool EnumDevice(IZorEnumDeviceCallback* callback) = 0;
  // The first enumeration is over: registers the devices.
  virtual void OnInitEnumCallback() = 0;
  // A later one is. It may call the host.
  virtual void OnDetectEnumCallback() = 0;
  // Stops whatever calls the manager from other threads.
  virtual void OnUninit() = 0;
  // A code other than AV_OK refuses to select or deselect an input of that type.
  virtual int CheckInputConflict(const std::string& device_type);
  // Whether a stop of that kind may come without naming its device, which the engine does when it has none in use.
  virtual bool MayStopUnnamed(const DeviceKind& /*kind*/) const { return true; }
  // Sees each completion before the host does.
  virtual void OnDeviceOperated(AVDeviceImpl& /*device*/, DeviceOperation /*oper*/, int /*ret_code*/) {}

  void OnEnumDeviceCallback();
  bool IsRoomInited() const { return host_ && host_->IsRoomInited(); }
  void CheckEnable() const;
  bool CheckIsEnabled() const;
  int CountOf(const DeviceList& list) const;
  AVDevice* DeviceAt(const DeviceList& list, int index, const char* getter) const;
  const DeviceKind& KindOf(AVDeviceImpl& device) const;
  int SelectDevice(const DeviceKind& kind, AVDeviceImpl& device, bool is_select);
  void CompleteOperation(DeviceOperation oper, const std::string& device_id, int ret_code);
  bool IsPending(const DeviceKind& kind) const;
  // Counts one completion of the kind's pending operation, which ends at its last. `device_id` is empty when the
  // completion names no device.
  void CountCompletion(const DeviceKind& kind, DeviceOperation oper, const std::string& device_id);
  void EndOperation(const DeviceKind& kind);

  IDeviceHost* host_;
  const std::span<const DeviceKind> kinds_;
  bool is_inited_ = false;
  CScopePtr<IInitDeviceCallBack> init_callback_;  // until it is called
  HostCallback<DeviceOperationCallback> operation_callback_;
  struct PendingOperation {
    const DeviceKind* kind;
    DeviceOperation oper;
    int completions_due;
    std::string device_id;  // the device selected or deselected
  };
  // In the order they were started, which is the order in which the engine completes them.
  std::vector<PendingOperation> pending_operations_;
  int pending_enumerations_ = 0;
  CKLRefSinkPtr<CZorEnumDeviceCallback<AVDeviceMgrImpl>> enum_callback_{this};
};

}  // namespace veltro::av
