#include "zorsdk/session/member_batch.h"

namespace veltro {

CMemberBatch::Change& CMemberBatch::Find(uint64_t uin, bool known, const std::optional<tagZorUserInfo>& heard) {
  return members_.try_emplace(uin, Change{.known = known, .heard = heard}).first->second;
}

// A member that ends as the client knows it has nothing to tell, which is what bounds the batch by the room. The client
// enters whoever joins and removes whoever a change names as leaving, so a member unheard of that leaves by a change
// is gone for it too.
void CMemberBatch::Forget(std::map<uint64_t, Change>::iterator member) {
  const Change& change = member->second;
  const bool unheard_and_gone = !change.known && (!change.now || (!change.joined_last && change.now->IsLeave()));
  const bool as_heard = change.known && change.heard && change.now && change.heard->IsEqual(*change.now);
  if (unheard_and_gone || as_heard) members_.erase(member);
}

void CMemberBatch::OnUserDelete(const UserList& users) {
  for (const tagZorUserInfo& user : users) {
    Change& change = Find(user.uin, true, user);
    change.now.reset();
    change.left = user;
    Forget(members_.find(user.uin));
  }
}

void CMemberBatch::OnUserInfoUpdate(const UserList& users) { Arrive(users, false); }

void CMemberBatch::OnUserJoin(const UserList& users) { Arrive(users, true); }

// A member that the batch meets first in a join was not in the list that the client last heard of.
void CMemberBatch::Arrive(const UserList& users, bool joined) {
  for (const tagZorUserInfo& user : users) {
    Change& change = Find(user.uin, !joined, std::nullopt);
    change.now = user;
    change.joined_last = joined;
    Forget(members_.find(user.uin));
  }
}

CMemberBatch::Events CMemberBatch::Take() {
  Events events;
  for (const auto& [uin, change] : members_) {
    if (!change.now) {
      events.left.push_back(change.left);
    } else if (!change.known) {
      events.joined.push_back(*change.now);
    } else if (change.joined_last && change.now->IsLeave()) {
      // As a change this would remove the member whom the join entered: it is told as the leave and the join.
      events.left.push_back(change.left);
      events.joined.push_back(*change.now);
    } else {
      events.updated.push_back(*change.now);
    }
  }
  members_.clear();
  events.order = std::exchange(order_, std::nullopt);
  return events;
}

}  // namespace veltro
