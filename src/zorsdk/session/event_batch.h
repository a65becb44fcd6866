#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bind.h"
#include "zorsdk/session/member_batch.h"
#include "zorsdk/session/switch_batch.h"

namespace veltro {

// The events that wait for the main thread, in the order in which the client must hear them, and bounded by the room
// and the kinds of event rather than by how many came:
//   - member changes merge into the run of them that came last;
//   - of a kind whose latest event says all (the video senders, a privilege, a redirect order, whether the own audio
//     is selected) one waits: a later one replaces it at the end, so that what came between is told first, a join
//     before its video; two runs of member changes that it had parted then merge;
//   - changes in who is heard merge into the one that waits, and move with it to the end in the same way, a join
//     before its speech; a member's changes in it are dropped when a later run tells that it left, and one that leaves
//     nothing to tell waits no longer;
//   - of kick-outs the first, which ends the stay;
//   - pushes that the room does not know each count: at most kOtherPushBound of them wait, and later ones are dropped.
// A plain value; the session guards it.
class CEventBatch {
 public:
  enum class Kind : uint8_t { kVideoState, kPrivilege, kRedirect, kSelfAudio, kKickOut, kOtherPush, kUserSwitch };

  static constexpr size_t kOtherPushBound = 32;

  // A run of member changes, the changes in who is heard, or one other event.
  struct Entry {
    std::optional<CMemberBatch> members;
    std::optional<CSwitchBatch> switches;
    Kind kind = Kind::kVideoState;
    base::Closure call;
  };

  void AddMembers(void (CMemberBatch::*merge)(const UserList&), const UserList& users);
  void AddSwitch(const tagUserSwitch& change);
  // False when the event is dropped.
  bool Add(Kind kind, base::Closure call);

  // In order. Leaves the batch empty, but for the count of what it dropped.
  std::vector<Entry> Take();
  size_t size() const { return entries_.size(); }
  // Pushes dropped since the batch opened.
  size_t dropped() const { return dropped_; }

 private:
  using Entries = std::vector<Entry>;

  void Remove(Entries::iterator entry);

  Entries entries_;
  size_t other_pushes_ = 0;
  size_t dropped_ = 0;
};

}  // namespace veltro
