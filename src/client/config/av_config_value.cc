/*
 * Implements a tree node as a variant whose active alternative is the node's type. The typed
 * getters and members() check that type through Require, which aborts on a mismatch, while Find
 * answers with kNullValue instead. Members are written through operator[], which first turns a
 * null node into an object.
 */
#include "client/config/av_config_value.h"

#include <cstdio>
#include <cstdlib>

namespace veltro::av {
namespace {

// The default argument is evaluated at the call, so the line printed is that of the failed check.
void Require(bool condition, const char* complaint, unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "client/config/av_config_value:%u: %s\n", line, complaint);
  std::abort();
}

}  // namespace

// Initialised at compile time, so it is ready even for the static initialisers of other files.
constinit const AVConfigValue kNullValue;

// Starts with the type's empty value: false, "", 0, 0.0 or an object without members.
AVConfigValue::AVConfigValue(AVConfigValueType type) {
  switch (type) {
    case AVConfigValueType_Null:
      break;
    case AVConfigValueType_Boolean:
      payload_.emplace<bool>();
      break;
    case AVConfigValueType_String:
      payload_.emplace<std::string>();
      break;
    case AVConfigValueType_Int32:
      payload_.emplace<int32_t>();
      break;
    case AVConfigValueType_Double:
      payload_.emplace<double>();
      break;
    case AVConfigValueType_Object:
      payload_.emplace<Members>();
      break;
  }
}

AVConfigValue& AVConfigValue::operator=(AVConfigValue other) noexcept {
  payload_ = std::move(other.payload_);
  return *this;
}

// Types must match too: the Int32 1 differs from the Double 1.0.
bool AVConfigValue::operator==(const AVConfigValue& other) const { return payload_ == other.payload_; }

bool AVConfigValue::GetBool() const {
  Require(IsBool(), "type != AVConfigValueType_Boolean");
  return std::get<bool>(payload_);
}

std::string AVConfigValue::GetString() const {
  Require(IsString(), "type != AVConfigValueType_String");
  return std::get<std::string>(payload_);
}

int32_t AVConfigValue::GetInt32() const {
  Require(IsInt32(), "type != AVConfigValueType_Int32");
  return std::get<int32_t>(payload_);
}

double AVConfigValue::GetDouble() const {
  Require(IsDouble(), "type != AVConfigValueType_Double");
  return std::get<double>(payload_);
}

const AVConfigValue::Members& AVConfigValue::members() const {
  Require(IsObject(), "type != AVConfigValueType_Object");
  return std::get<Members>(payload_);
}

AVConfigValue& AVConfigValue::operator[](const std::string& name) {
  // Only null becomes an object; a value of another type is never overwritten, but ends the
  // process below.
  if (IsNull()) payload_.emplace<Members>();
  Require(IsObject(), "operator[] type error");
  return std::get<Members>(payload_)[name];
}

// The reference points into this tree and dies with the member, for example on RemoveMember.
const AVConfigValue& AVConfigValue::Find(const std::string& name) const {
  if (!IsObject()) return kNullValue;
  const auto member = members().find(name);
  return member == members().end() ? kNullValue : member->second;
}

AVConfigValue AVConfigValue::GetMember(const std::string& name) const {
  // HasMember requires an object, so unlike Find this aborts on any other type, null included.
  return HasMember(name) ? Find(name) : kNullValue;
}

bool AVConfigValue::HasMember(const std::string& name) const { return members().contains(name); }

void AVConfigValue::SetMember(const std::string& name, AVConfigValue value) { (*this)[name] = std::move(value); }

void AVConfigValue::RemoveMember(const std::string& name) {
  // HasMember has already checked the type for std::get; a missing name changes nothing.
  if (HasMember(name)) std::get<Members>(payload_).erase(name);
}

std::vector<std::string> AVConfigValue::GetMemberNames() const {
  std::vector<std::string> names;
  for (const auto& [name, value] : members()) names.push_back(name);
  return names;
}

}  // namespace veltro::av
