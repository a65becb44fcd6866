/*
 * Keeps each sent packet until it is acknowledged, expires or has used up its resends, and hands
 * out overdue ones in small batches. Add files a packet in two maps: packets_ drives the
 * resending, while losses_ remembers its fate until it can be judged. Tick first moves overdue
 * packets into queue_, then takes a batch from its front, and at the end of a statistics period
 * turns old loss records into a rate.
 */
#include "zorsdk/transport/udt/resend_window.h"

#include <algorithm>
#include <utility>

#include "zorsdk/transport/udt/rtt_follower.h"

namespace veltro {
namespace {

constexpr uint32_t kRestingRttEstimate = 150;
constexpr uint32_t kLossMark = 100;

uint16_t AtLeast(uint16_t value, uint16_t floor) { return std::max(value, floor); }
uint16_t NonZeroOr(uint16_t value, uint16_t fallback) { return value != 0 ? value : fallback; }

}  // namespace

void ResendWindow::SetParams(const tagUdtSendParams& params) {
  // The four times are raised to their floors, so a zero period becomes 500. For the two counts
  // and the statistics period, zero selects the default.
  params_ = {.wQueuePeriod = AtLeast(params.wQueuePeriod, 500),
             .wResendMin = AtLeast(params.wResendMin, 200),
             .wResendMax = AtLeast(params.wResendMax, 500),
             .wRTTDelta = AtLeast(params.wRTTDelta, 150),
             .wMaxResendCnt = NonZeroOr(params.wMaxResendCnt, kDefaults.wMaxResendCnt),
             .wTimerResendCnt = NonZeroOr(params.wTimerResendCnt, kDefaults.wTimerResendCnt),
             .wStatPeriod = NonZeroOr(params.wStatPeriod, kDefaults.wStatPeriod)};
}

void ResendWindow::UpdateRTT(uint32_t sample) {
  // From an estimate of 150, a sample of 120 gives 220. With a delta of 150 the timeout becomes
  // 370, if the limits allow it.
  rtt_estimate_ = FollowRoundTrip(rtt_estimate_, sample, kRestingRttEstimate);
  // Not std::clamp: the server may send a minimum above the maximum, and then the maximum wins.
  timeout_ = std::max<uint32_t>(params_.wRTTDelta + rtt_estimate_, params_.wResendMin);
  timeout_ = std::min<uint32_t>(timeout_, params_.wResendMax);
}

void ResendWindow::Add(uint32_t seq, Bytes packet, uint32_t now) {
  // The end is only a hint that makes ascending numbers cheap. A number used again replaces both
  // of its records.
  packets_.insert_or_assign(packets_.end(), seq, tagUDTSendPacket{std::move(packet), now, now});
  losses_.insert_or_assign(losses_.end(), seq, tagUDTSendLoss{now});
}

void ResendWindow::Acknowledge(uint32_t seq) {
  packets_.erase(seq);
  // The loss record stays, marked, because it still has to count as judged. A copy already in
  // queue_ is not withdrawn.
  if (const auto loss = losses_.find(seq); loss != losses_.end()) loss->second.acknowledged = true;
}

std::vector<ResendWindow::Bytes> ResendWindow::Tick(uint32_t now) {
  QueueOverdue(now);

  // Takes at most wTimerResendCnt packets a tick, which spreads a burst of resends; the rest keep
  // their order for later ticks.
  const auto end = queue_.begin() + std::min<size_t>(params_.wTimerResendCnt, queue_.size());
  std::vector<Bytes> resend(queue_.begin(), end);
  queue_.erase(queue_.begin(), end);

  if (now - last_statistic_ >= params_.wStatPeriod) {
    JudgeLosses(now);
    last_statistic_ = now;
  }
  return resend;
}

void ResendWindow::QueueOverdue(uint32_t now) {
  for (auto it = packets_.begin(); it != packets_.end();) {
    tagUDTSendPacket& packet = it->second;
    // Checked before the timeout, so an expired packet is not queued once more.
    if (now - packet.first_sent >= params_.wQueuePeriod || packet.resends >= params_.wMaxResendCnt) {
      it = packets_.erase(it);
      continue;
    }
    if (timer_resend_ && now - packet.last_sent >= timeout_) {
      // The timeout restarts and the resend counts when the packet is queued, not when it leaves,
      // so the next tick does not queue it again.
      packet.last_sent = now;
      ++packet.resends;
      // The queue shares ownership of the bytes, so they outlive the entry in packets_.
      queue_.push_back(packet.bytes);
      if (queue_.size() > kMaxQueued) queue_.pop_front();
    }
    ++it;
  }
}

// A packet is judged once it is too old to be resent.
void ResendWindow::JudgeLosses(uint32_t now) {
  uint32_t judged = 0;
  uint32_t lost = 0;
  // Stops at the first record that is too young, which relies on numbers rising with the time of
  // sending.
  for (auto it = losses_.begin(); it != losses_.end() && now - it->second.sent >= params_.wQueuePeriod;) {
    ++judged;
    if (!it->second.acknowledged) ++lost;
    it = losses_.erase(it);
  }
  const uint32_t rate = LossRate(lost, judged);
  statistics_ = {.dwLossRate = rate, .dwJudged = judged, .dwAcked = judged - lost, .dwLossMark = rate ? kLossMark : 0};
}

}  // namespace veltro
