#pragma once

#include <cstdint>
#include <map>

#include "zorsdk/audiologic/audio_sink.h"

namespace veltro {

// The changes in who is heard that wait for the main thread, merged into one: from what the client last heard to the
// latest. The audio logic reports a member's speaking only when it changes, so a start and the stop after it, or a stop
// and the start after it, tell the client nothing; of the blacklist, which is reported also when nothing changed, the
// latest of each member is told. So it holds at most one entry for each member, however many changes came in between.
// A plain value; the session guards it.
class CSwitchBatch {
 public:
  void Add(const tagUserSwitch& change);
  // Drops what waits of a member who has left since: its sound is not the client's to hear of any more.
  void Forget(uint64_t uin);

  // Each list in the order of the ids. Leaves the batch empty.
  tagUserSwitch Take();
  // Members with a change to tell.
  size_t size() const { return speaking_.size() + blacklisted_.size(); }
  bool empty() const { return size() == 0; }

 private:
  std::map<uint64_t, bool> speaking_;     // whether the member speaks now, unlike what the client last heard
  std::map<uint64_t, bool> blacklisted_;  // whether the member is on the blacklist now
};

}  // namespace veltro
