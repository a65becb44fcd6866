/*
 * Gives users numbers and looks them up both ways, through two maps that are changed together
 * under one lock, so that each stays the inverse of the other.
 */
#include "zorsdk/videologic/stream_index_table.h"

namespace veltro {

uint32_t CStreamIndexTable::Add(uint64_t uin) {
  if (uin == 0) return 0;
  std::lock_guard lock(mutex_);
  uint32_t& index = indexes_[uin];
  if (index == 0) {
    // last_index_ is never set back, not even by Clear: after users got 1 and 2 and the second was
    // removed, the next one gets 3.
    do {
      index = ++last_index_;
    } while (index == 0 || !users_.try_emplace(index, uin).second);  // it repeats only once the count has wrapped
  }
  return index;
}

void CStreamIndexTable::Remove(uint64_t uin) {
  std::lock_guard lock(mutex_);
  if (const auto entry = indexes_.extract(uin)) users_.erase(entry.mapped());
}

void CStreamIndexTable::Clear() {
  std::lock_guard lock(mutex_);
  indexes_.clear();
  users_.clear();
}

uint32_t CStreamIndexTable::Find(uint64_t uin) const {
  std::lock_guard lock(mutex_);
  const auto entry = indexes_.find(uin);
  return entry == indexes_.end() ? 0 : entry->second;
}

uint64_t CStreamIndexTable::GetUin(uint32_t index) const {
  std::lock_guard lock(mutex_);
  const auto entry = users_.find(index);
  return entry == users_.end() ? 0 : entry->second;
}

CStreamIndexTable::Map CStreamIndexTable::CopyMap() const {
  std::lock_guard lock(mutex_);
  return indexes_;
}

}  // namespace veltro
