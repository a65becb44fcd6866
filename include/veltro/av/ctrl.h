#pragma once

#include <veltro/av/export.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The controls belong to the context and live from its start to its stop. They act inside a room. Main thread.
namespace veltro::av {

class VELTRO_AV_EXPORT AVAudioCtrl {
 public:
  virtual ~AVAudioCtrl() = default;

  // Microphone boost, noise suppression and echo cancelling. A switch answers whether it was accepted.
  virtual bool EnableBoost(bool is_enable) = 0;
  virtual bool IsBoostEnable() = 0;
  virtual bool EnableNS(bool is_enable) = 0;
  virtual bool IsNSEnable() = 0;
  virtual bool EnableAEC(bool is_enable) = 0;
  virtual bool IsAECEnable() = 0;

  // Statistics, as text to show.
  virtual std::string GetQualityTips() = 0;
};

// What the host's own picture source can deliver.
struct ExternalCapAbility {
  // Every entry into a room carries the id in one packet, beside all else that it holds.
  static constexpr size_t MAX_DEVICE_ID_SIZE = 61439;  // bytes

  std::string device_id;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fps = 0;
};

class VELTRO_AV_EXPORT AVVideoCtrl {
 public:
  virtual ~AVVideoCtrl() = default;

  // Statistics, as text to show.
  virtual std::string GetQualityTips() = 0;
  // Only inside a room, although the copy that it keeps is used when the next room is entered. False, and the ability
  // given before stays in force, for a device id longer than ExternalCapAbility::MAX_DEVICE_ID_SIZE.
  virtual bool SetExternalCapAbility(const ExternalCapAbility* pinfo) = 0;
};

}  // namespace veltro::av
