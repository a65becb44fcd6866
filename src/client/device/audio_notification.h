#pragma once

#include <optional>
#include <string>

#include "avox/pulse_devices.h"
#include "os/audio_endpoints.h"

namespace veltro::av {

// Hears of microphones and speakers, on the notifications' thread. `flow` is a DetectedDeviceInfo::Flow. The id ends in
// a counted NUL, like those of the devices; the name does not.
class AVDetectDelegate {
 public:
  virtual void OnNewDeviceAdded(int flow, const std::string& name, const std::string& id) = 0;
  virtual void OnCurrentDeviceUnuseable(int flow, const std::string& name, const std::string& id) = 0;
  virtual void OnDefaultDeviceChanged(int flow, const std::string& name, const std::string& id) = 0;

 protected:
  ~AVDetectDelegate() = default;
};

// While it exists, passes the system's endpoint changes to its owner; a notice that is repeated, only once. The
// destructor waits for a call under way. Its state is touched by the notifications' thread alone.
class CZelvoDeviceNotification {
 public:
  explicit CZelvoDeviceNotification(AVDetectDelegate& owner);

 private:
  void OnDeviceStateChanged(const os::AudioEndpoint& endpoint, bool is_active);

  AVDetectDelegate& owner_;
  os::DataFlow last_data_flow_ = os::DataFlow::kRender;
  std::string last_active_device_id_;
  std::string last_inactive_device_id_;
  avox::SoundServerUse sound_server_;
  os::AudioEndpointWatcher watcher_;  // last: it calls the rest
};

// Holds a notification object from its start to its stop.
using DeviceNotificationHolder = std::optional<CZelvoDeviceNotification>;

}  // namespace veltro::av
