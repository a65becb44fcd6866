#pragma once

#include <veltro/av/export.h>

#include <string>
#include <utility>

namespace veltro::av {

// What AVDevice::GetType answers and AVDeviceMgr::GetDeviceByType takes. A device that exists only once also has its
// type as its id.
inline constexpr char DEVICE_AUDIO[] = "\\audio";
inline constexpr char DEVICE_MIC[] = "\\audio\\mic";
inline constexpr char DEVICE_PLAYER[] = "\\audio\\player";
inline constexpr char DEVICE_ACCOMPANY[] = "\\audio\\accompany";
inline constexpr char DEVICE_MIX[] = "\\audio\\mix";
inline constexpr char DEVICE_MIX_INPUT[] = "\\audio\\mix\\input";
inline constexpr char DEVICE_MIX_OUTPUT[] = "\\audio\\mix\\output";
inline constexpr char DEVICE_REMOTE_AUDIO[] = "\\audio\\remote_audio";
inline constexpr char DEVICE_VIDEO[] = "\\video";
inline constexpr char DEVICE_CAMERA[] = "\\video\\camera";
inline constexpr char DEVICE_EXTERNAL_CAPTURE[] = "\\video\\external_capture";
inline constexpr char DEVICE_REMOTE_VIDEO[] = "\\video\\remote_video";

// Base of all devices. They belong to their manager and live until the room is left, also when unplugged. Main thread.
class VELTRO_AV_EXPORT AVDevice {
 public:
  struct Info {
    Info() = default;
    Info(const Info&) = default;
    Info& operator=(const Info&) = default;
    virtual ~Info() = default;

    // The id and the name of an enumerated device end in a NUL that counts in their length: pass the id on, not its
    // c_str(). An id that a user typed, or that the host kept as text, needs it back: std::string(typed) + '\0'.
    std::string device_id;
    std::string device_name;
    std::string reserved;
  };

  AVDevice() = default;
  explicit AVDevice(const Info& info) : info_(info) {}
  AVDevice(const AVDevice&) = default;
  AVDevice& operator=(const AVDevice&) = default;

  const std::string& GetId() const { return info_.device_id; }
  const std::string& GetType() const { return type_; }
  const Info& GetInfo() const { return info_; }
  void SetInfo(const Info& info) { info_ = info; }
  bool IsSelected() const { return is_selected_; }
  // Only the mark; a host selects through the device manager.
  void SetSelect(bool is_selected) { is_selected_ = is_selected; }

 protected:
  AVDevice(const Info& info, std::string type) : type_(std::move(type)), info_(info) {}
  virtual ~AVDevice() = default;

 private:
  std::string type_;
  Info info_;
  bool is_selected_ = false;
};

}  // namespace veltro::av
