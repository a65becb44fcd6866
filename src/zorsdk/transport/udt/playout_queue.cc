/*
 * Sorts arriving packets into one jitter buffer per user and kind, and on each tick takes out what
 * is due to play, what to request again and, at longer intervals, fresh loss figures. Add widens
 * the timestamp with the user's clock before the buffer sees it, and Tick then drains the buffers.
 * Both keep waiting_bytes_ in step, which caps the memory of all sources together. Housekeeping
 * moves the buffers' counts into sums_, from which the statistics are made. Ticks are compared by
 * unsigned subtraction, so a wrap of the counter does no harm.
 */
#include "zorsdk/transport/udt/playout_queue.h"

#include <algorithm>
#include <utility>

#include "zorsdk/transport/udt/rtt_follower.h"

namespace veltro {
namespace {

constexpr uint32_t kRestingRequestInterval = 250;
constexpr uint32_t kHousekeepingPeriod = 6000;
constexpr uint32_t kSourceSilence = 6000;

// What a waiting block costs, its bookkeeping included.
size_t Weight(size_t body_size) { return body_size + 256; }

// Zero leaves the setting as it is; any other value is raised to the floor. A gap wait of 50
// becomes 200.
void Apply(uint16_t value, uint16_t floor, uint32_t& setting) {
  if (value != 0) setting = std::max(value, floor);
}

}  // namespace

void PlayoutQueue::SetParams(const tagUdtRecvParams& params) {
  Apply(params.wDelayLimit, 500, delay_limit_);
  Apply(params.wGapWait, 200, gap_wait_);
  Apply(params.wRequestInterval, 100, request_interval_);
  Apply(params.wStatPeriod, 0, statistics_period_);
  Apply(params.wInitialMargin, 0, initial_margin_);
}

void PlayoutQueue::UpdateRTT(uint32_t sample) {
  rtt_ = sample;
  // With an interval of 250, a sample of 210 is above 200 and gives 310. A following sample of 100
  // lowers that to 290.
  request_interval_ = FollowRoundTrip(request_interval_, sample, kRestingRequestInterval);
}

void PlayoutQueue::Add(const tagUdtPacket& packet, uint32_t now) {
  if (waiting_bytes_ >= kMaxWaitingBytes) return;
  const uint64_t uin = packet.stream.u64uin;
  // One clock serves all kinds of a user, so they share the same lap count.
  const uint32_t timestamp = clocks_[uin].Extend(packet.wTimestamp);
  // The initial margin matters only to a new source; an existing one keeps the margin it has
  // adapted.
  tagUinDataBuf& source = sources_.try_emplace({uin, packet.cKind}, timestamp, initial_margin_, now).first->second;
  if (source.Add(packet.dwPacketSeq, timestamp, UDTRecvData(packet.stream), delay_limit_, now)) {
    waiting_bytes_ += Weight(packet.stream.body.size());
  }
}

PlayoutQueue::Output PlayoutQueue::Tick(uint32_t now) {
  Output output;
  for (auto& [key, source] : sources_) source.PlayDue(now, output.due);
  // Must subtract exactly what Add added for the block, or the cap would drift.
  for (const UDTRecvData& data : output.due) waiting_bytes_ -= Weight(data.size());

  if (!last_loss_check_) last_loss_check_ = now;
  if (now - *last_loss_check_ >= request_interval_) {
    last_loss_check_ = now;
    if (requests_enabled_) output.missing = FindMissing(now);
  }

  if (!last_housekeeping_) last_housekeeping_ = now;
  if (now - *last_housekeeping_ > kHousekeepingPeriod) {
    last_housekeeping_ = now;
    KeepHouse(now);
  }

  if (now - last_statistic_ > statistics_period_) {
    last_statistic_ = now;
    PublishStatistics();
  }
  return output;
}

std::vector<tagReplyData> PlayoutQueue::FindMissing(uint32_t now) const {
  std::vector<tagReplyData> missing;
  for (const auto& [key, source] : sources_) {
    // The limit shrinks by what earlier sources have listed, so the total stays within
    // kMaxRequestEntries.
    for (const uint32_t seq : source.FindMissing(gap_wait_, rtt_, kMaxRequestEntries - missing.size(), now)) {
      missing.push_back({.u64uin = key.uin, .cKind = key.kind, .dwPacketSeq = seq});
    }
  }
  return missing;
}

void PlayoutQueue::KeepHouse(uint32_t now) {
  for (auto& [key, source] : sources_) {
    const tagRecvSeqTracker::Counts counts = source.RollCounts();
    sums_.expected += counts.expected;
    sums_.received += counts.received;
    sums_.holes += counts.holes;
  }
  // Sources go first, because a clock is dropped only once its user has none left.
  std::erase_if(sources_, [now](const auto& source) { return source.second.IsIdleFor(kSourceSilence, now); });
  std::erase_if(clocks_, [this](const auto& clock) {
    // Keys sort by user and then kind, so kind 0 finds the user's first source, whatever its kind.
    const auto source = sources_.lower_bound({clock.first, 0});
    return source == sources_.end() || source->first.uin != clock.first;
  });
}

void PlayoutQueue::PublishStatistics() {
  const auto [expected, received, holes] = std::exchange(sums_, {});
  // Repeats can push received above expected; the min keeps the subtraction from wrapping.
  const uint32_t lost = expected - std::min(received, expected);
  // The loss per hole is in hundredths: 6 lost in 4 holes gives 150. Without holes it is 0, which
  // avoids the division.
  statistics_ = {.dwLossRate = LossRate(lost, expected),
                 .dwExpected = expected,
                 .dwReceived = received,
                 .dwLossPerHole = holes == 0 ? 0 : static_cast<uint32_t>(uint64_t{lost} * 100 / holes)};
}

}  // namespace veltro
