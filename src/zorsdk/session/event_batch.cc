#include "zorsdk/session/event_batch.h"

#include <algorithm>
#include <iterator>

namespace veltro {
namespace {

// The later run as one change after the earlier: what the earlier would have become had nothing parted them.
void Merge(CMemberBatch& into, CMemberBatch& later) {
  const CMemberBatch::Events events = later.Take();
  into.OnUserDelete(events.left);
  into.OnUserInfoUpdate(events.updated);
  into.OnUserJoin(events.joined);
  if (events.order) into.OnUserPosChanged(*events.order);
}

}  // namespace

void CEventBatch::AddMembers(void (CMemberBatch::*merge)(const UserList&), const UserList& users) {
  if (entries_.empty() || !entries_.back().members) entries_.push_back({.members = CMemberBatch()});
  ((*entries_.back().members).*merge)(users);
  const bool is_delete = merge == &CMemberBatch::OnUserDelete;
  if (!is_delete && merge != &CMemberBatch::OnUserInfoUpdate) return;
  // The run that tells the leave comes after the speech that waits, which would otherwise move past it with the next
  // change in who is heard and tell the client of a member it has already seen go. A change whose flag says leave is
  // one, as the client takes it.
  const auto waiting = std::ranges::find_if(entries_, [](const Entry& entry) { return entry.switches.has_value(); });
  if (waiting == entries_.end()) return;
  for (const tagZorUserInfo& user : users) {
    if (is_delete || user.IsLeave()) waiting->switches->Forget(user.uin);
  }
  if (waiting->switches->empty()) Remove(waiting);
}

void CEventBatch::AddSwitch(const tagUserSwitch& change) {
  const auto waiting = std::ranges::find_if(entries_, [](const Entry& entry) { return entry.switches.has_value(); });
  CSwitchBatch switches;
  if (waiting != entries_.end()) {
    switches = std::move(*waiting->switches);
    Remove(waiting);
  }
  switches.Add(change);
  if (!switches.empty()) entries_.push_back({.switches = std::move(switches), .kind = Kind::kUserSwitch});
}

bool CEventBatch::Add(Kind kind, base::Closure call) {
  const auto waiting =
      std::ranges::find_if(entries_, [&](const Entry& entry) { return !entry.members && entry.kind == kind; });
  if (kind == Kind::kOtherPush) {
    if (other_pushes_ == kOtherPushBound) {
      ++dropped_;
      return false;
    }
    ++other_pushes_;
  } else if (waiting != entries_.end()) {
    if (kind == Kind::kKickOut) return false;
    Remove(waiting);
  }
  entries_.push_back({.kind = kind, .call = std::move(call)});
  return true;
}

void CEventBatch::Remove(Entries::iterator entry) {
  const auto next = entries_.erase(entry);
  if (next == entries_.begin() || next == entries_.end()) return;
  if (const auto before = std::prev(next); before->members && next->members) {
    Merge(*before->members, *next->members);
    entries_.erase(next);
  }
}

std::vector<CEventBatch::Entry> CEventBatch::Take() {
  other_pushes_ = 0;
  return std::exchange(entries_, {});
}

}  // namespace veltro
