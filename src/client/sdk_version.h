#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltro::av {

struct tagSDKVersion {
  uint16_t major = 1;
  uint16_t minor = 3;
  uint16_t patch = 0;
  uint32_t build = 0;  // the month and the day, as in 1231
  std::string text;
};

// For a build made on `date` ("Mmm dd yyyy") at `time` ("hh:mm:ss").
tagSDKVersion MakeSDKVersion(std::string_view date, std::string_view time);

// This library's. Any thread.
const tagSDKVersion& SDKVersion();

}  // namespace veltro::av
