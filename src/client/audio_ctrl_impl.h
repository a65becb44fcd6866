#pragma once

#include <veltro/av/ctrl.h>

#include "client/device/device_host.h"

namespace veltro::av {

// Passes each call to the entered room's audio logic, and keeps nothing. Main thread.
class AVAudioCtrlImpl final : public AVAudioCtrl {
 public:
  explicit AVAudioCtrlImpl(const IDeviceHost& context);
  ~AVAudioCtrlImpl() override;

  bool EnableBoost(bool is_enable) override;
  bool IsBoostEnable() override;
  bool EnableNS(bool is_enable) override;
  bool IsNSEnable() override;
  bool EnableAEC(bool is_enable) override;
  bool IsAECEnable() override;
  std::string GetQualityTips() override;

 private:
  bool Ask(auto method, auto... args) const;

  const IDeviceHost& context_;
};

}  // namespace veltro::av
