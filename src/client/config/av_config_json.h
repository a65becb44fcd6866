#pragma once

#include "client/config/av_config_value.h"

namespace Json {
class Value;
}

namespace veltro::av {

// Arrays become objects with the members index0, index1, ...; nulls, empty objects and empty arrays make no member.
void ConvertJsonToAVConfig(const Json::Value& json, AVConfigValue& out);

// Produces no arrays: index0, index1, ... stay member names.
void ConvertAVConfigToJson(const AVConfigValue& value, Json::Value& out);

}  // namespace veltro::av
