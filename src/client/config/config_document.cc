#include "client/config/config_document.h"

#include "client/config/av_config_json.h"
#include "keel/json.h"

namespace veltro::av {
namespace {

const AVConfigValue& Entries(const AVConfigValue& tree) { return tree.Find("data").Find("conf"); }

// The section of the first entry whose member `key` is `wanted`.
AVConfigValue Section(const AVConfigValue& tree, const char* key, const AVConfigValue& wanted, const char* section) {
  const AVConfigValue& entries = Entries(tree);
  if (!entries.IsObject()) return kNullValue;
  for (const std::string& name : entries.GetMemberNames()) {
    const AVConfigValue& entry = entries.Find(name);
    if (entry.Find(key) == wanted) return entry.Find(section).IsObject() ? entry.Find(section) : kNullValue;
  }
  return kNullValue;
}

AVConfigValue RoleSection(const AVConfigValue& tree, const std::string& role, const char* section) {
  return Section(tree, "role", AVConfigValue(role), section);
}

AVConfigValue DefaultSection(const AVConfigValue& tree, const char* section) {
  return Section(tree, "is_default", AVConfigValue(1), section);
}

}  // namespace

bool IsConfigDocument(const AVConfigValue& tree) { return Entries(tree).Find("index0").IsObject(); }

std::optional<AVConfigValue> ParseConfigDocument(std::string_view text) {
  AVConfigValue tree;
  ConvertJsonToAVConfig(ParseJson(text), tree);
  if (!IsConfigDocument(tree)) return std::nullopt;
  return tree;
}

std::string SerializeConfigDocument(const AVConfigValue& tree) {
  Json::Value json;
  ConvertAVConfigToJson(tree, json);
  return WriteJson(json);
}

std::optional<int32_t> GetConfigSequence(const AVConfigValue& tree) {
  const AVConfigValue& sequence = tree.Find("data").Find("sequence");
  if (!sequence.IsInt32()) return std::nullopt;
  return sequence.GetInt32();
}

AVConfigValue GetRoleAudioConfig(const AVConfigValue& tree, const std::string& role) {
  return RoleSection(tree, role, "audio");
}
AVConfigValue GetRoleVideoConfig(const AVConfigValue& tree, const std::string& role) {
  return RoleSection(tree, role, "video");
}
AVConfigValue GetRoleNetConfig(const AVConfigValue& tree, const std::string& role) {
  return RoleSection(tree, role, "net");
}

AVConfigValue GetDefaultAudioConfig(const AVConfigValue& tree) { return DefaultSection(tree, "audio"); }
AVConfigValue GetDefaultVideoConfig(const AVConfigValue& tree) { return DefaultSection(tree, "video"); }
AVConfigValue GetDefaultNetConfig(const AVConfigValue& tree) { return DefaultSection(tree, "net"); }

}  // namespace veltro::av
