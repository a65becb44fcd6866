#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "zorsdk/commands/core_room_logic.h"

namespace veltro {

// How one member list differs from the one before. The first three are in the order of the ids.
struct MemberChanges {
  UserList left;
  UserList updated;
  UserList joined;
  std::optional<UserList> order;  // everybody, unless the same members still stand in the same order
};

// The members of a room and the order in which they came. A plain value.
class CMemberList {
 public:
  CMemberList() = default;
  // In the order given. Of two entries with one id the later holds.
  explicit CMemberList(std::span<const tagUserInfo> entries);
  // In the order of their keys.
  explicit CMemberList(const UserList& members);

  // Applies the entries of a push, each by its change kind. `self` is never deleted.
  void ApplyUserChanges(std::span<const tagUserInfo> changes, uint64_t self);
  // The same, and answers what ChangesSince the list before would, in time that grows with the changes and not with the
  // list, but for the order.
  MemberChanges ApplyAndCompare(std::span<const tagUserInfo> changes, uint64_t self);

  MemberChanges ChangesSince(const CMemberList& before) const;

  size_t size() const { return members_.size(); }
  std::optional<tagZorUserInfo> Find(uint64_t uin) const;
  // In the order of the ids.
  UserList All() const;

 private:
  void Append(const tagUserInfo& entry);
  void Update(const tagUserInfo& entry);

  std::map<uint64_t, tagZorUserInfo> members_;
  uint32_t last_order_ = 0;
};

}  // namespace veltro
