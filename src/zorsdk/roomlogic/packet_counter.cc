#include "zorsdk/roomlogic/packet_counter.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "keel/text.h"

namespace veltro {
namespace {

constexpr size_t kKindOffset = 4;
constexpr size_t kMinBlockLength = 7;

constexpr uint8_t kAudioKind = 1;
constexpr uint8_t kFirstVideoKind = 2;
constexpr uint8_t kLastSentVideoKind = 4;
constexpr uint8_t kLastReceivedVideoKind = 7;

}  // namespace

void CPacketCounter::AddSent(uint8_t kind) {
  std::lock_guard lock(mutex_);
  if (kind == kAudioKind) ++counts_.sent.audio;
  if (kind >= kFirstVideoKind && kind <= kLastSentVideoKind) ++counts_.sent.video;
}

void CPacketCounter::AddReceived(uint64_t uin, ByteSpan block) {
  if (block.size() < kMinBlockLength) return;
  const uint8_t kind = block[kKindOffset];
  if (kind < kAudioKind || kind > kLastReceivedVideoKind) return;

  std::lock_guard lock(mutex_);
  auto& senders = counts_.received;
  auto sender = std::ranges::find(senders, uin, &tagAVPkgStatistics::uin);
  if (sender == senders.end()) {
    if (senders.size() == kMaxSenders) return;
    sender = senders.insert(sender, {.uin = uin});
  }
  ++(kind == kAudioKind ? sender->audio : sender->video);
}

void CPacketCounter::Clear() {
  std::lock_guard lock(mutex_);
  counts_ = {};
}

std::string CPacketCounter::TakeReport(const IdentifierLookup& identifier_of) {
  std::unique_lock lock(mutex_);
  const auto [sent, received] = std::exchange(counts_, {});
  lock.unlock();

  std::string report = "AVDATA in 10 secs";
  if (!sent.empty()) report += kl::Format(", sendAudPkgCnt = %u, sendVidPkgCnt = %u", sent.audio, sent.video);
  for (const tagAVPkgStatistics& sender : received) {
    if (report.size() >= kMaxReportLength) break;
    report += kl::Format(", id = %s, tinyId = %" PRIu64 ", recvAudPkgCnt = %u, recvVidPkgCnt = %u",
                         identifier_of(sender.uin).c_str(), sender.uin, sender.audio, sender.video);
  }
  return report.substr(0, kMaxReportLength);
}

}  // namespace veltro
