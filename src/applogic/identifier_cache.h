#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace veltro::FlintKit {

// The pairs of identifier and tiny id learnt so far; the first word on each stands. Any thread; the lock guards all.
class IdentifierCache {
 public:
  // False when the identifier was known already.
  bool Add(const std::string& identifier, uint64_t tiny_id) {
    std::lock_guard lock(mutex_);
    if (!tiny_ids_.try_emplace(identifier, tiny_id).second) return false;
    identifiers_.try_emplace(tiny_id, identifier);
    return true;
  }

  std::optional<std::string> FindIdentifier(uint64_t tiny_id) const { return Find(identifiers_, tiny_id); }
  std::optional<uint64_t> FindTinyId(const std::string& identifier) const { return Find(tiny_ids_, identifier); }

 private:
  template <class Key, class Value>
  std::optional<Value> Find(const std::unordered_map<Key, Value>& map, const Key& key) const {
    std::lock_guard lock(mutex_);
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
  }

  mutable std::mutex mutex_;
  std::unordered_map<std::string, uint64_t> tiny_ids_;
  std::unordered_map<uint64_t, std::string> identifiers_;
};

}  // namespace veltro::FlintKit
