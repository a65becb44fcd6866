#include "zorsdk/videologic/stream_index_table.h"

#include <algorithm>

namespace veltro {

uint32_t CStreamIndexTable::Add(uint64_t uin) {
  if (uin == 0) return 0;
  std::lock_guard lock(mutex_);
  uint32_t& index = indexes_[uin];
  if (index == 0) {
    auto slot = std::ranges::find(slots_, 0);
    if (slot == slots_.end()) slot = slots_.emplace(slot);
    *slot = uin;
    index = static_cast<uint32_t>(slot - slots_.begin()) + 1;
  }
  return index;
}

void CStreamIndexTable::Remove(uint64_t uin) {
  std::lock_guard lock(mutex_);
  if (const auto entry = indexes_.extract(uin)) slots_[entry.mapped() - 1] = 0;
}

void CStreamIndexTable::Clear() {
  std::lock_guard lock(mutex_);
  indexes_.clear();
  slots_.clear();
}

uint32_t CStreamIndexTable::Find(uint64_t uin) const {
  std::lock_guard lock(mutex_);
  const auto entry = indexes_.find(uin);
  return entry == indexes_.end() ? 0 : entry->second;
}

uint64_t CStreamIndexTable::GetUin(uint32_t index) const {
  std::lock_guard lock(mutex_);
  return index >= 1 && index <= slots_.size() ? slots_[index - 1] : 0;
}

CStreamIndexTable::Map CStreamIndexTable::CopyMap() const {
  std::lock_guard lock(mutex_);
  return indexes_;
}

}  // namespace veltro
