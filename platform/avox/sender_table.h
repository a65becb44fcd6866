#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "avox/millis.h"

namespace veltro::avox {

// What a receiver keeps for each sender, for at most kLimit of them. A sender that has been quiet for kPatience is
// forgotten when a new one comes, and sooner if there is no other room for it; while the table is full of live senders,
// new ones are refused. The owner locks.
template <class Sender, size_t kLimit>
class SenderTable {
 public:
  static constexpr Millis kPatience{5000};
  static constexpr Millis kPatienceWhenFull{1000};

  struct Entry {
    Sender sender;
    Millis last_heard{};
  };

  // Null when there is no room.
  Sender* Admit(uint64_t key, Millis now) {
    if (!entries_.contains(key)) {
      const Millis patience = entries_.size() < kLimit ? kPatience : kPatienceWhenFull;
      std::erase_if(entries_, [&](const auto& item) { return now - item.second.last_heard > patience; });
      if (entries_.size() >= kLimit) return nullptr;
    }
    Entry& entry = entries_[key];
    entry.last_heard = now;
    return &entry.sender;
  }

  Sender* Find(uint64_t key) {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second.sender;
  }

  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  std::map<uint64_t, Entry> entries_;
};

}  // namespace veltro::avox
