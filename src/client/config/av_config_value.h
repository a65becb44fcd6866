#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace veltro::av {

enum AVConfigValueType {
  AVConfigValueType_Null = 0,
  AVConfigValueType_Boolean = 1,
  AVConfigValueType_String = 2,
  AVConfigValueType_Int32 = 3,
  AVConfigValueType_Double = 4,
  AVConfigValueType_Object = 5,
};

// A node of the control configuration's tree. There are no arrays: element N is the member "indexN".
// Reading a value as another type than it has is a programming error and ends the process, so test the type of
// whatever came from outside. Copies are deep. One thread at a time.
class AVConfigValue {
 public:
  AVConfigValue() = default;
  explicit AVConfigValue(AVConfigValueType type);
  explicit AVConfigValue(bool value) : payload_(value) {}
  explicit AVConfigValue(int32_t value) : payload_(value) {}
  explicit AVConfigValue(double value) : payload_(value) {}
  // Text ends at its first zero byte.
  explicit AVConfigValue(const char* text) : payload_(std::string(text)) {}
  explicit AVConfigValue(const std::string& text) : AVConfigValue(text.c_str()) {}

  AVConfigValue(const AVConfigValue&) = default;
  AVConfigValue(AVConfigValue&&) = default;
  // By value, because the source may be a member of this very value.
  AVConfigValue& operator=(AVConfigValue other) noexcept;

  bool operator==(const AVConfigValue& other) const;

  AVConfigValueType type() const { return static_cast<AVConfigValueType>(payload_.index()); }
  bool IsNull() const { return type() == AVConfigValueType_Null; }
  bool IsBool() const { return type() == AVConfigValueType_Boolean; }
  bool IsString() const { return type() == AVConfigValueType_String; }
  bool IsInt32() const { return type() == AVConfigValueType_Int32; }
  bool IsDouble() const { return type() == AVConfigValueType_Double; }
  bool IsObject() const { return type() == AVConfigValueType_Object; }

  bool GetBool() const;
  std::string GetString() const;
  int32_t GetInt32() const;
  double GetDouble() const;

  // Makes an object of a null value, and inserts a missing member as null.
  AVConfigValue& operator[](const std::string& name);
  AVConfigValue& operator[](int index) { return (*this)[IndexName(index)]; }

  // Null when there is no such member.
  AVConfigValue GetMember(const std::string& name) const;
  AVConfigValue GetMember(int index) const { return GetMember(IndexName(index)); }
  bool HasMember(const std::string& name) const;
  bool HasMember(int index) const { return HasMember(IndexName(index)); }
  void SetMember(const std::string& name, AVConfigValue value);
  void SetMember(int index, AVConfigValue value) { SetMember(IndexName(index), std::move(value)); }
  void RemoveMember(const std::string& name);
  void RemoveMember(int index) { RemoveMember(IndexName(index)); }
  // Ascending by bytes, so index10 comes before index2.
  std::vector<std::string> GetMemberNames() const;

  // The member itself rather than a copy; `kNullValue` when there is none or this is no object. Safe on any value.
  const AVConfigValue& Find(const std::string& name) const;

 private:
  using Members = std::map<std::string, AVConfigValue>;

  static std::string IndexName(int index) { return "index" + std::to_string(index); }
  const Members& members() const;

  // In the order of `AVConfigValueType`.
  std::variant<std::monostate, bool, std::string, int32_t, double, Members> payload_;
};

extern const AVConfigValue kNullValue;

// Something that holds a configuration tree.
class AVConfig {
 public:
  virtual ~AVConfig() = default;
  virtual void GetValue(AVConfigValue& out) = 0;
};

}  // namespace veltro::av
