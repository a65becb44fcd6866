#pragma once

#include <cstdint>
#include <mutex>

#include "keel/ref_count.h"
#include "keel/sample_stat.h"
#include "zorsdk/transport/packets.h"

namespace veltro {

// The media traffic since the previous hello.
struct tagHelloInterval {
  uint32_t dwPrevClientCounter = 0;
  uint32_t dwPrevHelloTick = 0;
  uint32_t dwSentCount = 0;
  uint32_t dwSentBytes = 0;
  uint32_t dwRecvCount = 0;
  uint32_t dwRecvBytes = 0;
  uint32_t dwExpectedRecvCount = 0;  // by the sequence numbers, but never below dwRecvCount
  uint16_t wRecvGapMean = 0;         // mean length of a run of missing packets, in hundredths

  bool operator==(const tagHelloInterval&) const = default;
};

// Counts the media packets between two hellos. Any thread; the lock guards everything.
class CHelloInfo final : public CRefCountSafe {
 public:
  // As if a hello without a counter had been sent now. What was counted so far stays.
  void Reset();
  void StartInterval(uint32_t client_counter, uint32_t hello_tick);

  void AddSend(ByteSpan data);
  void AddRecv(const tagStreamPacket& packet);

  tagHelloInterval GetInterval() const;

 private:
  mutable std::mutex mutex_;
  tagHelloInterval interval_;  // its last two members are worked out on demand
  uint32_t base_seq_ = 0;      // just below the first packet; 0 while there is none
  uint32_t last_seq_ = 0;
  CSampleStat gaps_;
};

}  // namespace veltro
