#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "keel/pack.h"

namespace veltro {

// Counts the media packets sent, and those received from each member, for the periodic log line. A member's entry
// stays, in the order of its first packet, until Clear. Any thread; one lock guards all counts.
class CPacketCounter {
 public:
  static constexpr size_t kMaxReportLength = 1023;
  // Senders beyond this number go uncounted until Clear.
  static constexpr size_t kMaxSenders = 256;

  using IdentifierLookup = std::function<std::string(uint64_t uin)>;

  void AddSent(uint8_t kind);
  void AddReceived(uint64_t uin, ByteSpan block);
  void Clear();

  // Describes the traffic since the last report and sets the counts to 0. A member's identifier is asked for, outside
  // the lock, until it is known.
  std::string TakeReport(const IdentifierLookup& identifier_of);

 private:
  struct tagAVPkgStatistics {
    uint64_t uin = 0;
    std::string identifier;  // empty until known
    uint32_t audio = 0;
    uint32_t video = 0;

    bool empty() const { return audio == 0 && video == 0; }
  };

  struct Counts {
    tagAVPkgStatistics sent;
    std::vector<tagAVPkgStatistics> received;
  };

  std::mutex mutex_;
  Counts counts_;
};

}  // namespace veltro
