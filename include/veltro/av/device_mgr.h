#pragma once

#include <veltro/av/device.h>
#include <veltro/av/export.h>

#include <string>

namespace veltro::av {

// An audio device that has just become usable, or stopped being so.
struct DetectedDeviceInfo {
  enum Flow : int { FLOW_OUTPUT = 0, FLOW_INPUT = 1 };

  int flow = FLOW_OUTPUT;
  std::string name;
  std::string id;             // ends in a NUL, as an enumerated device's does; the name does not
  bool was_selected = false;  // only a device that has gone can have been
  bool is_added = false;
};

// Lists and selects the audio or the video devices. It belongs to the context, and has devices only inside a room; do
// not keep it, or its devices, beyond the room's exit or a failed entry. All calls and callbacks are on the main
// thread.
class VELTRO_AV_EXPORT AVDeviceMgr {
 public:
  enum DeviceOperation : int {
    DEVICE_OPERATION_START = 1,  // a selection has completed
    DEVICE_OPERATION_STOP = 2,   // a deselection has
  };

  using DeviceOperationCallback = void (*)(AVDeviceMgr* device_mgr, DeviceOperation oper, const std::string& device_id,
                                           int result, void* custom_data);
  using DeviceChangeCallback = void (*)(AVDeviceMgr* device_mgr, void* custom_data);
  using DeviceDetectCallback = void (*)(AVDeviceMgr* device_mgr, DetectedDeviceInfo* info, bool* is_use,
                                        void* custom_data);

  // Reports how a selection or deselection ended. A microphone's or speaker's may be reported twice. An audio
  // device that failed to start stays selected.
  virtual void SetDeviceOperationCallback(DeviceOperationCallback callback, void* custom_data) = 0;
  // Video: the cameras have been listed anew.
  virtual void SetDeviceChangeCallback(DeviceChangeCallback callback, void* custom_data) = 0;
  // Audio: a device came or went. Unless the callback clears *is_use, the library goes on to select a new one, and a
  // lost one that was selected and is back already. A stream that loses its device moves to the default one, which is
  // not marked as selected. For the monitor that comes with a new speaker, *is_use is false at first.
  virtual void SetDeviceDetectCallback(DeviceDetectCallback callback, void* custom_data) = 0;

  // These two do nothing: devices are switched on and off by selecting them.
  virtual void EnableInputDevice(bool enable) = 0;
  virtual void EnableOutputDevice(bool enable) = 0;
  virtual bool IsInputDeviceEnabled() = 0;
  virtual bool IsOutputDeviceEnabled() = 0;

  virtual int GetInputDeviceCount() = 0;
  virtual AVDevice* GetInputDevice(int index) = 0;
  virtual int GetOutputDeviceCount() = 0;
  virtual AVDevice* GetOutputDevice(int index) = 0;

  // Starts or stops a device. After AV_OK the outcome comes through the operation callback.
  virtual int SelectInputDevice(const std::string& device_id, bool is_select) = 0;
  virtual int SelectOutputDevice(const std::string& device_id, bool is_select) = 0;
  // Only clears the marks: the devices run on.
  virtual void ClearSelectedDevice(bool is_output) = 0;

  virtual int GetSelectedInputDeviceCount() = 0;
  virtual AVDevice* GetSelectedInputDevice(int index) = 0;
  virtual int GetSelectedOutputDeviceCount() = 0;
  virtual AVDevice* GetSelectedOutputDevice(int index) = 0;

  virtual AVDevice* GetDeviceById(const std::string& device_id) = 0;
  // Returns how many there are. Unless that is 0, *devices gets a new array, which the caller frees with delete[].
  virtual int GetDeviceByType(const std::string& type, AVDevice*** devices) = 0;

 protected:
  virtual ~AVDeviceMgr() = default;
};

}  // namespace veltro::av
