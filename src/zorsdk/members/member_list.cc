#include "zorsdk/members/member_list.h"

#include <algorithm>

namespace veltro {
namespace {

// A lambda is inlined, which a pointer to the function is not.
void SortByOrder(UserList& members) {
  std::ranges::sort(members, [](const auto& a, const auto& b) { return tagZorUserInfo::SortKeyLess(a, b); });
}

}  // namespace

CMemberList::CMemberList(std::span<const tagUserInfo> entries) {
  for (const tagUserInfo& entry : entries) Append(entry);
}

CMemberList::CMemberList(const UserList& members) {
  for (const tagZorUserInfo& member : members) {
    members_[member.uin] = member;
    last_order_ = std::max(last_order_, member.dwOrder);
  }
}

void CMemberList::ApplyUserChanges(std::span<const tagUserInfo> changes, uint64_t self) {
  for (const tagUserInfo& change : changes) {
    if (change.wChangeKind == kUserAdded) Append(change);
    if (change.wChangeKind == kUserUpdated) Update(change);
    if (change.wChangeKind == kUserDeleted && change.uin != self) members_.erase(change.uin);
  }
}

MemberChanges CMemberList::ApplyAndCompare(std::span<const tagUserInfo> changes, uint64_t self) {
  std::map<uint64_t, std::optional<tagZorUserInfo>> before;  // of each member that a change names
  for (const tagUserInfo& change : changes) {
    before.try_emplace(change.uin, Find(change.uin));
    ApplyUserChanges(std::span(&change, 1), self);
  }

  MemberChanges result;
  bool moved = false;
  for (const auto& [uin, was] : before) {
    const std::optional<tagZorUserInfo> now = Find(uin);
    if (was && !now) result.left.push_back(*was);
    if (!was && now) result.joined.push_back(*now);
    if (was && now && !was->IsEqual(*now)) result.updated.push_back(*now);
    if (was && now && was->dwOrder != now->dwOrder) moved = true;
  }
  if (result.left.empty() && result.joined.empty() && !moved) return result;

  UserList now = All();
  SortByOrder(now);
  if (result.left.empty() && result.joined.empty()) {
    // Only a member who came back moved, and it may have been last already.
    UserList earlier = All();
    for (tagZorUserInfo& member : earlier) {
      if (const auto found = before.find(member.uin); found != before.end()) member = *found->second;
    }
    SortByOrder(earlier);
    if (std::ranges::equal(now, earlier, {}, &tagZorUserInfo::uin, &tagZorUserInfo::uin)) return result;
  }
  result.order = std::move(now);
  return result;
}

MemberChanges CMemberList::ChangesSince(const CMemberList& before) const {
  UserList now = All();
  UserList earlier = before.All();

  // Both are in the order of the ids, so one pass over them finds every difference.
  MemberChanges changes;
  auto old = earlier.begin();
  for (const tagZorUserInfo& member : now) {
    while (old != earlier.end() && old->uin < member.uin) changes.left.push_back(*old++);
    if (old == earlier.end() || old->uin != member.uin) {
      changes.joined.push_back(member);
    } else if (!(old++)->IsEqual(member)) {
      changes.updated.push_back(member);
    }
  }
  changes.left.insert(changes.left.end(), old, earlier.end());

  SortByOrder(now);
  if (changes.left.empty() && changes.joined.empty()) {
    SortByOrder(earlier);
    if (std::ranges::equal(now, earlier, {}, &tagZorUserInfo::uin, &tagZorUserInfo::uin)) return changes;
  }
  changes.order = std::move(now);
  return changes;
}

std::optional<tagZorUserInfo> CMemberList::Find(uint64_t uin) const {
  const auto found = members_.find(uin);
  if (found == members_.end()) return std::nullopt;
  return found->second;
}

UserList CMemberList::All() const {
  UserList all;
  all.reserve(members_.size());
  for (const auto& [uin, member] : members_) all.push_back(member);
  return all;
}

void CMemberList::Append(const tagUserInfo& entry) {
  members_[entry.uin] = {entry.uin, entry.cFlag, entry.cClientType, ++last_order_};
}

void CMemberList::Update(const tagUserInfo& entry) {
  const auto found = members_.find(entry.uin);
  if (found == members_.end()) return Append(entry);

  tagZorUserInfo& member = found->second;
  const bool was_leaving = member.IsLeave();
  member.cFlag = entry.cFlag;
  member.cClientType = entry.cClientType;
  if (was_leaving && !member.IsLeave()) member.dwOrder = ++last_order_;  // whoever returns goes to the end
}

}  // namespace veltro
