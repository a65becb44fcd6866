#pragma once

#include "base/log_repeats.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "keel/clock.h"
#include "keel/pack.h"

namespace veltro {

// A piece of a packet that the server could not send whole.
struct tagPushPart {
  uint32_t dwSeq = 0;  // names the whole
  uint16_t wPartCount = 0;
  uint16_t wPartIndex = 0;  // from 1
  CBIBuffer bufPart;
};

// Puts such packets together again. It owns no timer: call Tick every kTickInterval while something is pending. One
// thread.
class CPushMerger {
 public:
  explicit CPushMerger(LogRepeats& repeats) : repeats_(repeats) {}

  static constexpr kl::Milliseconds kTickInterval = 1000ms;
  static constexpr uint32_t kTicksToLive = 4;

  // A part that would take the pending ones beyond this is not kept. Each counts with its bookkeeping, so that empty
  // parts cannot pile up either.
  static constexpr size_t kMaxPendingBytes = 4 << 20;
  static constexpr size_t kPartOverhead = 128;

  // Returns the whole packet when this was its last part.
  std::optional<CBIBuffer> AddPart(tagPushPart part);

  // Drops what has waited for kTicksToLive ticks.
  void Tick();

  size_t pending() const { return merges_.size(); }

 private:
  struct tagMergePacket {
    uint16_t wPartCount = 0;
    std::map<uint16_t, CBIBuffer> parts;
    size_t bytes = 0;
    uint32_t ticks_to_live = kTicksToLive;

    std::optional<CBIBuffer> Merge() const;
  };
  using Merges = std::map<uint32_t, tagMergePacket>;

  Merges::iterator Drop(Merges::iterator merge);

  Merges merges_;
  size_t bytes_ = 0;
  LogRepeats& repeats_;  // of the line on each part, which a server may send without end
};

}  // namespace veltro
