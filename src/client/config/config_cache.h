#pragma once

#include <optional>
#include <string>

#include "client/config/av_config_value.h"

// The file in which the last configuration downloaded waits for the next start: "av_control_config_" + `app_id` +
// ".config" in `directory`, with or without a separator at its end. An `app_id` that holds a separator or a zero byte
// fails both calls, and so does a directory that is not a folder. A cache that is not a regular file, such as a named
// pipe, is never opened: reading fails, and writing puts a regular file in its place, or fails where it is a folder.
namespace veltro::av {

std::optional<AVConfigValue> ReadConfigCache(const std::string& directory, const std::string& app_id);

// Creates the directory when it is missing. A failure leaves the earlier file as it was.
bool WriteConfigCache(const std::string& directory, const std::string& app_id, const AVConfigValue& tree);

}  // namespace veltro::av
