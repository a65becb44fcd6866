// What the member's video source can deliver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltro {

struct tagVideoFormat {
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwFps = 0;

  bool operator==(const tagVideoFormat&) const = default;
};

struct tagCameraCapability {
  static constexpr uint32_t kSrcTypeCamera = 1;  // an external source counts as a camera too

  std::string strName;
  std::vector<tagVideoFormat> vecFormat;
  uint32_t dwSrcType = 0;

  bool operator==(const tagCameraCapability&) const = default;
};

// A source whose frames the host captures itself.
struct tagExternalCapAbility {
  std::string strDeviceId;
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwFps = 0;

  bool operator==(const tagExternalCapAbility&) const = default;
};

}  // namespace veltro
