#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "keel/pack.h"
#include "zorsdk/transport/packets.h"
#include "zorsdk/transport/udt/seq_tracker.h"

namespace veltro {

// A received block that owns its bytes, so that it can wait for its playout time.
class UDTRecvData {
 public:
  explicit UDTRecvData(const tagStreamPacket& packet) : head_(packet), body_(packet.body.begin(), packet.body.end()) {}

  size_t size() const { return body_.size(); }

  // Valid while this object lives.
  tagStreamPacket packet() const {
    tagStreamPacket packet = head_;
    packet.body = body_;
    return packet;
  }

 private:
  tagStreamPacket head_;
  CBIBuffer body_;
};

// The jitter buffer of one kind of data from one member. Not thread-safe.
//
// The two clocks are unrelated, so a packet's age (our tick minus its timestamp) is measured against that of the
// source's first packet. A packet plays when its age reaches the target: the least delay seen, plus a margin that
// follows the spread of the delays.
class tagUinDataBuf {
 public:
  tagUinDataBuf(uint32_t first_timestamp, uint32_t margin, uint32_t now);

  // False for a duplicate and for a packet that is past its playout time, which are dropped.
  bool Add(uint32_t seq, uint32_t timestamp, UDTRecvData data, uint32_t delay_limit, uint32_t now);

  // Appends the packets whose time has come. One that is not due holds back all later numbers.
  void PlayDue(uint32_t now, std::vector<UDTRecvData>& due);

  // At most `limit` numbers that have been missing for longer than `gap_wait` and could still arrive in time.
  std::vector<uint32_t> FindMissing(uint32_t gap_wait, uint32_t rtt, size_t limit, uint32_t now) const;

  tagRecvSeqTracker::Counts RollCounts() { return tracker_.Roll(); }
  bool IsIdleFor(uint32_t period, uint32_t now) const { return packets_.empty() && now - last_arrival_ > period; }

 private:
  struct tagDataPacket {
    uint32_t timestamp;
    uint32_t arrival;
    UDTRecvData data;
  };

  int64_t Age(uint32_t timestamp, uint32_t now) const { return static_cast<int32_t>(now - timestamp - clock_offset_); }
  void UpdateTarget(int64_t delay);
  void AdaptMargin(uint32_t delay_limit);

  uint32_t clock_offset_;
  int64_t min_delay_ = 0;
  int64_t max_delay_ = 0;
  int64_t margin_;
  int64_t target_;
  uint32_t stable_count_ = 0;
  uint32_t last_adaptation_;
  uint32_t last_arrival_;
  std::map<uint32_t, tagDataPacket> packets_;
  tagRecvSeqTracker tracker_;
};

}  // namespace veltro
