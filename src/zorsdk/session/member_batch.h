#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "zorsdk/commands/core_room_logic.h"

namespace veltro {

// The member events that wait for the main thread, merged into one change: from the list the client last heard of to
// the latest. So it holds at most one entry for each member of either list and one order, however many changes came
// in between. A plain value; the session guards it.
class CMemberBatch {
 public:
  // In the order a manager raises them for one change.
  struct Events {
    UserList left;
    UserList updated;
    UserList joined;
    std::optional<UserList> order;
  };

  void OnUserDelete(const UserList& users);
  void OnUserInfoUpdate(const UserList& users);
  void OnUserJoin(const UserList& users);
  // A later order replaces an earlier one.
  void OnUserPosChanged(const UserList& users) { order_ = users; }

  // Each list in the order of the ids. Leaves the batch empty.
  Events Take();
  // Members with a change to tell.
  size_t size() const { return members_.size(); }

 private:
  struct Change {
    bool known = false;                   // the client has heard of the member
    std::optional<tagZorUserInfo> heard;  // what it heard, if this batch saw it
    std::optional<tagZorUserInfo> now;    // null once it has left
    tagZorUserInfo left;                  // as it was when it last left
    bool joined_last = false;             // the latest event was a join, not a change
  };

  Change& Find(uint64_t uin, bool known, const std::optional<tagZorUserInfo>& heard);
  void Arrive(const UserList& users, bool joined);
  void Forget(std::map<uint64_t, Change>::iterator member);

  std::map<uint64_t, Change> members_;
  std::optional<UserList> order_;
};

}  // namespace veltro
