/*
 * Keeps the set of listed tiny ids under one lock and answers whether a sender is in it; a sender
 * that is not gets one log line.
 */
#include "client/listed_members.h"

#include "client/common/client_log.h"

namespace veltro::av {

void ListedMembers::Add(uint64_t tiny_id) {
  const std::lock_guard lock(mutex_);
  tiny_ids_.insert(tiny_id);
}

void ListedMembers::Remove(uint64_t tiny_id) {
  const std::lock_guard lock(mutex_);
  tiny_ids_.erase(tiny_id);
}

void ListedMembers::Clear() {
  const std::lock_guard lock(mutex_);
  tiny_ids_.clear();
}

bool ListedMembers::Admits(uint64_t tiny_id, const char* what) {
  {
    const std::lock_guard lock(mutex_);
    if (tiny_ids_.contains(tiny_id)) return true;
  }
  // The block above has released the lock, so writing the line holds up neither the member list
  // nor other senders.
  Stranger(tiny_id, what);
  return false;
}

void ListedMembers::Stranger(uint64_t tiny_id, const char* what) {
  if (stranger_lines_.Count(tiny_id) == 1) {
    CLIENT_ERROR("ERROR. %s of a member the room has not listed, tiny id = %" PRIu64 ".", what, tiny_id);
  }
}

}  // namespace veltro::av
