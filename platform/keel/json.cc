#include "keel/json.h"

#include <json/reader.h>
#include <json/writer.h>

#include <charconv>
#include <memory>

namespace veltro {

Json::Value ParseJson(std::string_view text, JsonFault* fault) {
  JsonFault ignored;
  JsonFault& found = fault ? *fault : ignored;
  found = JsonFault::kNotJson;
  if (text.empty()) return {};
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxJsonDepth;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    Json::Value value;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) return {};
    found = JsonFault::kNone;
    return value;
  } catch (const Json::Exception&) {  // the one that jsoncpp throws is for the depth
    found = JsonFault::kTooDeep;
    return {};
  }
}

std::string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

const Json::Value& JsonMember(const Json::Value& object, const char* name) {
  return object.isObject() ? object[name] : Json::Value::nullSingleton();
}

std::optional<uint64_t> JsonDecimal(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end)) return std::nullopt;
  uint64_t number = 0;
  const auto [stop, error] = std::from_chars(begin, end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

}  // namespace veltro
