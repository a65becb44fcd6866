#pragma once

#include <memory>
#include <set>
#include <string>

#include "client/device/device_mgr_impl.h"
#include "pivra/pivra.h"

namespace veltro::av {

class AVCameraDeviceWin;
class AVRemoteVideoDeviceImpl;

// The cameras, the external capture and the remote video. Main thread: the plug-in's detection only posts there.
class AVVideoDeviceMgrImpl final : public AVDeviceMgrImpl, private IAVDCameraDetectCallback {
 public:
  explicit AVVideoDeviceMgrImpl(IDeviceHost& host);
  ~AVVideoDeviceMgrImpl() override;

  // Null unless the manager is initialised.
  AVRemoteVideoDeviceImpl* GetRemoteVideoDevice() const;

 private:
  bool EnumDevice(IZorEnumDeviceCallback* callback) override;
  void OnInitEnumCallback() override;
  void OnDetectEnumCallback() override;
  void OnUninit() override;
  int CheckInputConflict(const std::string& device_type) override;
  void OnDeviceOperated(AVDeviceImpl& device, DeviceOperation oper, int ret_code) override;

  int32_t OnVideoDeviceDetect(uint32_t count) override;

  // Registers the cameras that the video logic lists, and gives their ids.
  std::set<std::string> EnumCameraDevice();
  void GiveUpCamera(AVDeviceImpl& camera);

  const CScopePtr<IAVDDevices> pivra_devices_;  // null without the plug-in
  std::unique_ptr<AVCameraDeviceWin> camera_driver_;
};

}  // namespace veltro::av
