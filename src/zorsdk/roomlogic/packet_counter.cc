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
  const tagAVPkgStatistics sent = std::exchange(counts_.sent, {});
  std::vector<tagAVPkgStatistics> received = counts_.received;
  for (tagAVPkgStatistics& sender : counts_.received) sender.audio = sender.video = 0;
  lock.unlock();

  std::string report = "AVDATA in 10 secs";
  if (!sent.empty()) report += kl::Format(", sendAudPkgCnt = %u, sendVidPkgCnt = %u", sent.audio, sent.video);
  bool learned = false;
  for (tagAVPkgStatistics& sender : received) {
    if (report.size() >= kMaxReportLength) break;
    if (sender.empty()) continue;
    if (sender.identifier.empty()) {
      sender.identifier = identifier_of(sender.uin);
      learned = learned || !sender.identifier.empty();
    }
    report += kl::Format(", id = %s, tinyId = %" PRIu64 ", recvAudPkgCnt = %u, recvVidPkgCnt = %u",
                         sender.identifier.c_str(), sender.uin, sender.audio, sender.video);
  }

  // Entries are only ever appended or all cleared, so an entry that is still there has kept its place.
  if (learned) {
    lock.lock();
    auto& kept = counts_.received;
    for (size_t i = 0; i < std::min(kept.size(), received.size()); ++i) {
      if (kept[i].uin == received[i].uin && kept[i].identifier.empty()) kept[i].identifier = received[i].identifier;
    }
  }
  return report.substr(0, kMaxReportLength);
}

}  // namespace veltro
