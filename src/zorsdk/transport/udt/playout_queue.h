#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "zorsdk/transport/udt/source_buffer.h"
#include "zorsdk/transport/udt/timestamp_extender.h"
#include "zorsdk/transport/udt/udt_packet.h"
#include "zorsdk/transport/udt/udt_records.h"

namespace veltro {

// The receiver's protocol logic: a jitter buffer per source, the resend requests and the loss statistics. It owns no
// socket, thread or clock and is not thread-safe.
class PlayoutQueue {
 public:
  struct Output {
    std::vector<UDTRecvData> due;       // to be delivered, in this order
    std::vector<tagReplyData> missing;  // to be asked for; at most kMaxRequestEntries, the rest waits for a later turn
  };

  // While this much waits, in all sources together, arrivals are dropped. Ever lower numbers would else hold back a
  // source's packets for good.
  static constexpr size_t kMaxWaitingBytes = 64 << 20;

  explicit PlayoutQueue(uint32_t now) : last_statistic_(now) {}

  void SetParams(const tagUdtRecvParams& params);
  void EnableRequests(bool on) { requests_enabled_ = on; }
  void UpdateRTT(uint32_t sample);

  void Add(const tagUdtPacket& packet, uint32_t now);
  Output Tick(uint32_t now);

  const tagUdtRecvStat& statistics() const { return statistics_; }

 private:
  struct tagInPktKey {
    uint64_t uin;
    uint8_t kind;

    auto operator<=>(const tagInPktKey&) const = default;
  };

  std::vector<tagReplyData> FindMissing(uint32_t now) const;
  void KeepHouse(uint32_t now);
  void PublishStatistics();

  // Milliseconds.
  uint32_t request_interval_ = 250;
  uint32_t gap_wait_ = 300;
  uint32_t delay_limit_ = 2000;
  uint32_t statistics_period_ = 2000;
  uint32_t initial_margin_ = 2000;
  uint32_t rtt_ = 0;
  bool requests_enabled_ = true;

  std::map<tagInPktKey, tagUinDataBuf> sources_;
  size_t waiting_bytes_ = 0;
  std::map<uint64_t, TimestampExtender> clocks_;  // by user id; kept while the user has a source

  std::optional<uint32_t> last_loss_check_;
  std::optional<uint32_t> last_housekeeping_;
  uint32_t last_statistic_;
  tagRecvSeqTracker::Counts sums_;
  tagUdtRecvStat statistics_;
};

}  // namespace veltro
