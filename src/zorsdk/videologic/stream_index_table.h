#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace veltro {

// Between user ids and the media engine's stream indexes, which start at 1; 0 stands for none on both sides. Any
// thread; the lock guards both directions.
class CStreamIndexTable {
 public:
  using Map = std::map<uint64_t, uint32_t>;

  // The index that the user has, or else the lowest free one.
  uint32_t Add(uint64_t uin);
  void Remove(uint64_t uin);
  void Clear();

  uint32_t Find(uint64_t uin) const;
  uint64_t GetUin(uint32_t index) const;
  Map CopyMap() const;

 private:
  mutable std::mutex mutex_;
  std::vector<uint64_t> slots_;  // the user of index i + 1
  Map indexes_;
};

}  // namespace veltro
