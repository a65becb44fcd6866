#pragma once

#include <string_view>

namespace veltro::service {

// The configuration that every room gets: 48 kHz sound and 640x480 video.
std::string_view DefaultControlConfig();

}  // namespace veltro::service
