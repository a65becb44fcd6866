/*
 * Converts configuration trees between Json::Value and AVConfigValue, in both directions by
 * recursion. Each member is built in a fresh null value and attached only if it is no longer null,
 * which is how empty branches vanish.
 */
#include "client/config/av_config_json.h"

#include <json/value.h>

namespace veltro::av {

void ConvertJsonToAVConfig(const Json::Value& json, AVConfigValue& out) {
  const auto add_member = [&out](const auto& key, const Json::Value& source) {
    AVConfigValue member;
    ConvertJsonToAVConfig(source, member);
    if (!member.IsNull()) out.SetMember(key, std::move(member));
  };
  // Must come before isDouble, which also holds for integers: 5 would turn into a double. An
  // integer beyond 32 bits, such as 3000000000, fails here and does become a double.
  if (json.isInt()) {
    out = AVConfigValue(json.asInt());
  } else if (json.isDouble()) {
    out = AVConfigValue(json.asDouble());
  } else if (json.isBool()) {
    out = AVConfigValue(json.asBool());
  } else if (json.isString()) {
    out = AVConfigValue(json.asString());
  } else if (json.isObject()) {
    for (const std::string& name : json.getMemberNames()) add_member(name, json[name]);
  } else if (json.isArray()) {
    int index = 0;
    // A null element still uses up its index: [1, null, 3] gives index0 and index2.
    for (const Json::Value& element : json) add_member(index++, element);
  }
}

void ConvertAVConfigToJson(const AVConfigValue& value, Json::Value& out) {
  switch (value.type()) {
    case AVConfigValueType_Null:
      break;
    case AVConfigValueType_Boolean:
      out = value.GetBool();
      break;
    case AVConfigValueType_String:
      out = value.GetString();
      break;
    case AVConfigValueType_Int32:
      out = value.GetInt32();
      break;
    case AVConfigValueType_Double:
      out = value.GetDouble();
      break;
    case AVConfigValueType_Object:
      for (const std::string& name : value.GetMemberNames()) {
        Json::Value member;
        ConvertAVConfigToJson(value.Find(name), member);
        if (!member.isNull()) out[name] = std::move(member);
      }
      break;
  }
}

}  // namespace veltro::av
