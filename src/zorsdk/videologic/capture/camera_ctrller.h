#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "zorsdk/records/ability_option.h"
#include "zorsdk/records/device_info.h"
#include "zorsdk/videologic/capture/video_src_ctrller.h"

namespace veltro {

// Levels of a camera's ability, by the formats it offers at 15 frames a second or more.
inline constexpr uint16_t kCameraLevelNone = 0;
inline constexpr uint16_t kCameraLevelVga = 1;
inline constexpr uint16_t kCameraLevelLimitedHd = 2;
inline constexpr uint16_t kCameraLevelHd = 3;

uint16_t CameraLevelOf(const tagVideoFormat& format, bool limited = false);

// Lists the cameras, remembers the chosen one and starts it. Any thread. m_lockSelection guards m_sizeCapture and is
// held while the device is set up, so that an enumeration, which selects each camera in turn, cannot come between
// another thread's selection and its use; the capture thread's SetFrameSize does not take it. m_lock guards the other
// members and is never held across a call of the device.
class CCameraCtrller : public IVideoSrcCtrller {
 public:
  static constexpr int32_t kNoCamera = -1;
  static constexpr int32_t kDefaultCamera = -2;

  uint32_t GetSrcType() const override { return kSrcCamera; }
  bool CanStart() const override;
  bool Start(const tagVideoQosParam& param, IAVCamera* camera) override;

  void EnumDevice(IAVCamera* camera);
  uint32_t GetDeviceCount() const;
  std::optional<tagZorDeviceInfo> GetDeviceInfo(uint32_t index) const;

  // A camera that cannot be selected by its identifier or index is replaced by the first one.
  void SetDeviceID(const std::string& id);
  void SetDeviceID(int32_t index);
  // Of the camera that was selected last on the device.
  std::optional<std::string> GetDeviceName(IAVCamera* camera);

  // A zero width or height keeps the current size, or asks for 320x240 when there is none.
  void SetCaptureSize(IAVCamera* camera, int32_t width, int32_t height);
  void SetFrameSize(tagSIZE size);
  tagSIZE GetFrameSize() const;

  // The models whose 1280x720 counts one level lower.
  void SetLimitedDeviceNames(std::span<const std::string> names);
  // Describes the chosen camera in limit.pCameraCap and answers its level. A running capture is not disturbed.
  uint16_t GetCameraAbility(IAVCamera* camera, tagVideoLimit& limit);

 private:
  struct Choice {
    bool bUseGUID = false;
    int32_t nID = kDefaultCamera;
    std::string strGUID;
  };

  Choice GetChoice() const;
  static bool Select(const Choice& choice, IAVCamera& camera);
  void Resize(IAVCamera& camera, tagSIZE size);

  std::mutex m_lockSelection;
  tagSIZE m_sizeCapture;

  mutable std::mutex m_lock;
  std::vector<tagZorDeviceInfo> m_vecDevices;
  Choice m_choice;
  tagSIZE m_sizeFrame;
  std::set<std::string> m_setLimitedDevice;
};

}  // namespace veltro
