#include "zorsdk/roomlogic/push_merger.h"

#include "base/log.h"

namespace veltro {

std::optional<CBIBuffer> CPushMerger::AddPart(tagPushPart part) {
  const size_t cost = part.bufPart.size() + kPartOverhead;
  if (bytes_ + cost > kMaxPendingBytes) return std::nullopt;

  const auto entry = merges_.try_emplace(part.dwSeq).first;
  tagMergePacket& merge = entry->second;
  if (merge.wPartCount == 0) merge.wPartCount = part.wPartCount;
  if (merge.wPartCount != part.wPartCount) return std::nullopt;

  const auto [slot, is_new] = merge.parts.try_emplace(part.wPartIndex);
  const size_t replaced = is_new ? 0 : slot->second.size() + kPartOverhead;
  slot->second = std::move(part.bufPart);
  merge.bytes = merge.bytes - replaced + cost;
  bytes_ = bytes_ - replaced + cost;
  VELTRO_LOG_REPEATED(repeats_, 0, kLogTrace, "ZORSDK", "MergePacket[dwSeq = %u] Recv Part[%u] - Complete:%zu/%u",
                      part.dwSeq, part.wPartIndex, merge.parts.size(), merge.wPartCount);
  if (merge.parts.size() != merge.wPartCount) return std::nullopt;

  std::optional<CBIBuffer> packet = merge.Merge();
  Drop(entry);
  return packet;
}

void CPushMerger::Tick() {
  for (auto merge = merges_.begin(); merge != merges_.end();) {
    merge = --merge->second.ticks_to_live == 0 ? Drop(merge) : std::next(merge);
  }
}

CPushMerger::Merges::iterator CPushMerger::Drop(Merges::iterator merge) {
  bytes_ -= merge->second.bytes;
  return merges_.erase(merge);
}

std::optional<CBIBuffer> CPushMerger::tagMergePacket::Merge() const {
  CBIPack packet;
  uint32_t expected = 1;
  for (const auto& [index, bytes] : parts) {
    if (index != expected++) return std::nullopt;
    packet.AddBuf(bytes);
  }
  return packet.GetBufferOut();
}

}  // namespace veltro
