#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/config/av_config_value.h"

// The control configuration as the server sends it and the cache keeps it:
//   {"data": {"sequence": 1, "conf": [{"role": "7", "is_default": 1, "audio": {}, "video": {}, "net": {}}, ...]}}
namespace veltro::av {

// Whether `data.conf` starts with an entry.
bool IsConfigDocument(const AVConfigValue& tree);

// Nothing when the text is no JSON or no configuration.
std::optional<AVConfigValue> ParseConfigDocument(std::string_view text);
std::string SerializeConfigDocument(const AVConfigValue& tree);

std::optional<int32_t> GetConfigSequence(const AVConfigValue& tree);

// A section of the first entry that names `role`; null when there is no such entry or it lacks the section.
AVConfigValue GetRoleAudioConfig(const AVConfigValue& tree, const std::string& role);
AVConfigValue GetRoleVideoConfig(const AVConfigValue& tree, const std::string& role);
AVConfigValue GetRoleNetConfig(const AVConfigValue& tree, const std::string& role);

// The same for the first entry whose `is_default` is 1.
AVConfigValue GetDefaultAudioConfig(const AVConfigValue& tree);
AVConfigValue GetDefaultVideoConfig(const AVConfigValue& tree);
AVConfigValue GetDefaultNetConfig(const AVConfigValue& tree);

}  // namespace veltro::av
