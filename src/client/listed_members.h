#pragma once

#include <cstdint>
#include <mutex>
#include <set>

#include "base/log_repeats.h"

namespace veltro::av {

// The members that the room lists, by tiny id, for the threads that hand their sound and pictures to the host. The
// member list changes it on the main thread; any thread may ask. The lock guards the list.
class ListedMembers {
 public:
  void Add(uint64_t tiny_id);
  void Remove(uint64_t tiny_id);
  void Clear();

  // Whether the member is listed; of one that is not, the first thing that it sends, `what`, has one F line.
  bool Admits(uint64_t tiny_id, const char* what);
  // The F line of a sender that the room does not list: one a sender, whatever it sends and wherever it arrives.
  void Stranger(uint64_t tiny_id, const char* what);
  // Counts whatever else may be told once of such a sender, so that it adds nothing to the line that its sound or
  // video had.
  LogRepeats& strangers() { return stranger_lines_; }

 private:
  mutable std::mutex mutex_;
  std::set<uint64_t> tiny_ids_;
  LogRepeats stranger_lines_;
};

}  // namespace veltro::av
