#pragma once

#include <cstdint>
#include <string>

namespace veltro {

// One enumerated microphone, speaker or camera. The texts are UTF-8.
struct tagZorDeviceInfo {
  std::string strName;
  std::string strID;
  uint32_t nID = 0;  // its index in the list of the media engine or the capture plug-in

  bool operator==(const tagZorDeviceInfo&) const = default;
};

}  // namespace veltro
