#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace veltro {

// Between user ids and the media engine's stream indexes, which start at 1; 0 stands for none on both sides. A freed
// index is not handed out again: the engine may still hold frames under it, and they must find nobody. Any thread; the
// lock guards the members below it.
class CStreamIndexTable {
 public:
  using Map = std::map<uint64_t, uint32_t>;

  // The index that the user has, or else a new one.
  uint32_t Add(uint64_t uin);
  void Remove(uint64_t uin);
  void Clear();

  uint32_t Find(uint64_t uin) const;
  uint64_t GetUin(uint32_t index) const;
  Map CopyMap() const;

 private:
  mutable std::mutex mutex_;
  Map indexes_;
  std::map<uint32_t, uint64_t> users_;
  uint32_t last_index_ = 0;
};

}  // namespace veltro
