#pragma once

#include <string>

// What the host has set with SetLocalConfigDirectory and SetConfigServerUrl. Any thread.
namespace veltro::av {

// Empty only when none is set and the executable's folder is unknown.
std::string LocalConfigDirectory();
std::string ConfigServerUrl();

}  // namespace veltro::av
