#pragma once

#include <string>
#include <vector>

#include "client/device/audio_notification.h"
#include "client/device/device_mgr_impl.h"

namespace veltro::av {

// The microphones, the speakers, the accompaniment and the two mix devices. Main thread: the endpoint notifications
// only post their work there.
class AVAudioDeviceMgrImpl final : public AVDeviceMgrImpl, private AVDetectDelegate {
 public:
  explicit AVAudioDeviceMgrImpl(IDeviceHost& host);
  ~AVAudioDeviceMgrImpl() override;

 private:
  bool EnumDevice(IZorEnumDeviceCallback* callback) override;
  void OnInitEnumCallback() override;
  void OnDetectEnumCallback() override;
  void OnUninit() override { device_notification_.reset(); }
  bool MayStopUnnamed(const DeviceKind& kind) const override;

  void OnNewDeviceAdded(int flow, const std::string& name, const std::string& id) override;
  void OnCurrentDeviceUnuseable(int flow, const std::string& name, const std::string& id) override;
  void OnDefaultDeviceChanged(int, const std::string&, const std::string&) override {}

  void EnumMicAndPlayerDevice();
  void OnEndpointChanged(DetectedDeviceInfo change);
  void OfferToHost(DetectedDeviceInfo& change);

  // The changes that wait for an enumeration.
  std::vector<DetectedDeviceInfo> added_devices_;
  std::vector<DetectedDeviceInfo> unusable_devices_;
  DeviceNotificationHolder device_notification_;
};

// The audio logic for one of the host's calls on a device. Null, with a log line, off the main thread or outside a
// room.
IZorAudioLogic* CheckedAudioLogic(const AVDeviceMgrImpl& mgr);

}  // namespace veltro::av
