#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// jsoncpp for text that came from outside: nothing here throws.
namespace veltro {

// Arrays and objects inside one another, as deep as a parse goes; whoever walks the result recursively stays far from
// the end of its stack.
inline constexpr int kMaxJsonDepth = 64;

enum class JsonFault { kNone, kNotJson, kTooDeep };

// Null when the text is no JSON, or nested deeper than kMaxJsonDepth; then `fault`, when given, says which.
Json::Value ParseJson(std::string_view text, JsonFault* fault = nullptr);

// On one line, with the bytes of strings as they are.
std::string WriteJson(const Json::Value& value);

// Null when there is no such member or `object` is no object.
const Json::Value& JsonMember(const Json::Value& object, const char* name);

// A 64-bit number written as a string of decimal digits, which every JSON library carries without loss.
std::optional<uint64_t> JsonDecimal(const Json::Value& value);

}  // namespace veltro
