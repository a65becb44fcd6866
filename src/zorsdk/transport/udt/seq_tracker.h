#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace veltro {

// Counts which of one source's 16-bit sequence numbers were played and which were skipped. Not thread-safe.
class tagRecvSeqTracker {
 public:
  struct Counts {
    uint32_t expected = 0;
    uint32_t received = 0;  // a repeat of the newest number counts again, so this can exceed `expected`
    uint32_t holes = 0;

    bool operator==(const Counts&) const = default;
  };

  void Add(uint16_t seq);

  // Returns the counts since the last roll and starts anew behind the highest number seen.
  Counts Roll();

 private:
  bool FillHole(uint16_t offset);

  std::optional<uint16_t> base_;  // offsets count from here
  uint16_t highest_ = 0;
  uint32_t received_ = 0;
  std::map<uint16_t, uint16_t> holes_;  // [start, end) in offsets
};

}  // namespace veltro
