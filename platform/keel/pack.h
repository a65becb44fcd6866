#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltro {

using CBIBuffer = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

enum ByteOrder { kLittleEndian = 0, kBigEndian = 1 };

inline ByteSpan AsBytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }
inline std::string_view AsText(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
inline CBIBuffer ToBuffer(ByteSpan bytes) { return {bytes.begin(), bytes.end()}; }

// Writes an integer over the first sizeof(T) bytes of `out`.
template <std::unsigned_integral T>
constexpr void StoreInteger(uint8_t* out, T value, ByteOrder order = kBigEndian) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    out[order == kBigEndian ? sizeof(T) - 1 - i : i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

template <std::unsigned_integral T>
constexpr T LoadInteger(const uint8_t* in, ByteOrder order = kBigEndian) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value = value << 8 | in[order == kBigEndian ? i : sizeof(T) - 1 - i];
  return static_cast<T>(value);
}

// The writer of binary bodies. Something too long for its length field is not written, and clears ok() for good.
class CBIPack {
 public:
  void Adduint8(uint8_t value) { bytes_.push_back(value); }
  void Adduint16(uint16_t value, ByteOrder order = kBigEndian) { Add(value, order); }
  void Adduint32(uint32_t value, ByteOrder order = kBigEndian) { Add(value, order); }
  void Adduint64(uint64_t value, ByteOrder order = kBigEndian) { Add(value, order); }
  void AddBuf(ByteSpan bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

  // Bytes behind their length as a u8, u16 or u32.
  void AddBufLenByte(ByteSpan bytes) { AddPrefixed<uint8_t>(bytes); }
  void AddBufLenWord(ByteSpan bytes) { AddPrefixed<uint16_t>(bytes); }
  void AddBufLenDword(ByteSpan bytes) { AddPrefixed<uint32_t>(bytes); }
  void AddStrLenByte(std::string_view text) { AddBufLenByte(AsBytes(text)); }
  void AddStrLenWord(std::string_view text) { AddBufLenWord(AsBytes(text)); }

  // A u16 tag, a u16 length and the value.
  void AddTLV(uint16_t tag, ByteSpan value) {
    Adduint16(tag);
    AddBufLenWord(value);
  }

  // The number of items as a Count, then add_item(item) for each.
  template <std::unsigned_integral Count, class Items, class AddItem>
  void AddRun(const Items& items, AddItem add_item) {
    if (!AddLength<Count>(std::size(items))) return;
    for (const auto& item : items) add_item(item);
  }

  // Overwrites two bytes written before.
  void Setuint16(uint16_t value, size_t position, ByteOrder order = kBigEndian) {
    if (Require(position + sizeof value <= bytes_.size())) StoreInteger(&bytes_[position], value, order);
  }

  bool ok() const { return ok_; }
  size_t GetBufferOutLen() const { return bytes_.size(); }
  ByteSpan bytes() const { return bytes_; }
  CBIBuffer GetBufferOut() { return std::move(bytes_); }

  // Starts over and keeps the memory.
  void Reset() {
    bytes_.clear();
    ok_ = true;
  }

 private:
  bool Require(bool condition) {
    ok_ = ok_ && condition;
    return condition;
  }

  template <class T>
  void Add(T value, ByteOrder order) {
    bytes_.resize(bytes_.size() + sizeof value);
    StoreInteger(&bytes_[bytes_.size() - sizeof value], value, order);
  }

  template <class Length>
  bool AddLength(size_t length) {
    if (!Require(length <= std::numeric_limits<Length>::max())) return false;
    Add(static_cast<Length>(length), kBigEndian);
    return true;
  }

  template <class Length>
  void AddPrefixed(ByteSpan bytes) {
    if (AddLength<Length>(bytes.size())) AddBuf(bytes);
  }

  CBIBuffer bytes_;
  bool ok_ = true;
};

// The bounded reader of binary bodies; it does not own the bytes. A read that finds too few of them returns false,
// consumes nothing and leaves its destination alone. Later reads go on regardless: a decoder that tolerates short
// bodies ignores the results, and one that does not asks ok() at the end.
class CBIPackReader {
 public:
  explicit CBIPackReader(ByteSpan bytes) : rest_(bytes) {}

  bool Getuint8(uint8_t& value) { return Get(value); }
  bool Getuint16(uint16_t& value, ByteOrder order = kBigEndian) { return Get(value, order); }
  bool Getuint32(uint32_t& value, ByteOrder order = kBigEndian) { return Get(value, order); }
  bool Getuint64(uint64_t& value, ByteOrder order = kBigEndian) { return Get(value, order); }

  // `Bytes` is a ByteSpan, which then points into the input, or a CBIBuffer or std::string, which gets a copy.
  template <class Bytes>
  bool GetBuf(Bytes& bytes, uint64_t length) {
    if (length > rest_.size()) return BrokenCodec();
    bytes = Bytes(rest_.begin(), rest_.begin() + length);
    rest_ = rest_.subspan(length);
    return true;
  }

  // Bytes behind their length as a u8, u16 or u32.
  bool GetBufLenByte(auto& bytes) { return GetPrefixed<uint8_t>(bytes); }
  bool GetBufLenWord(auto& bytes) { return GetPrefixed<uint16_t>(bytes); }
  bool GetBufLenDword(auto& bytes) { return GetPrefixed<uint32_t>(bytes); }

  // `length` bytes of UTF-8; bad ones are replaced.
  bool GetString(std::string& text, uint64_t length);

  // A u16 tag, a u16 length and the value.
  bool GetTLV(uint16_t& tag, auto& value) {
    const ByteSpan before = rest_;
    uint16_t read_tag = 0;
    if (!Get(read_tag) || !GetBufLenWord(value)) return Rewind(before);
    tag = read_tag;
    return true;
  }

  // Appends `count` items, each read by get_item(item). A run cut short gives false and keeps the items read whole, so
  // the count never steers an allocation.
  template <class Item, class GetItem>
  bool GetItems(std::vector<Item>& items, uint64_t count, GetItem get_item) {
    for (; count > 0; --count) {
      const size_t failures_before = failures_;
      Item item{};
      get_item(item);
      if (failures_ != failures_before) return false;
      items.push_back(std::move(item));
    }
    return true;
  }

  // The same behind a Count.
  template <std::unsigned_integral Count, class Item, class GetItem>
  bool GetRun(std::vector<Item>& items, GetItem get_item) {
    Count count = 0;
    return Get(count) && GetItems(items, count, get_item);
  }

  bool Skip(uint64_t length) {
    ByteSpan skipped;
    return GetBuf(skipped, length);
  }

  size_t GetBufferByteLeft() const { return rest_.size(); }
  ByteSpan rest() const { return rest_; }

  // Notes a field that could not be read, and only that: decoding goes on. Returns false.
  bool BrokenCodec() {
    ++failures_;
    return false;
  }

  // True while every read has succeeded.
  bool ok() const { return failures_ == 0; }

 private:
  template <class T>
  bool Get(T& value, ByteOrder order = kBigEndian) {
    if (rest_.size() < sizeof value) return BrokenCodec();
    value = LoadInteger<T>(rest_.data(), order);
    rest_ = rest_.subspan(sizeof value);
    return true;
  }

  template <class Length>
  bool GetPrefixed(auto& bytes) {
    const ByteSpan before = rest_;
    Length length = 0;
    return (Get(length) && GetBuf(bytes, length)) || Rewind(before);
  }

  bool Rewind(ByteSpan rest) {
    rest_ = rest;
    return false;
  }

  ByteSpan rest_;
  size_t failures_ = 0;
};

}  // namespace veltro
