/*
 * Puts arriving packets into a playout queue under a lock and, every 10 ms on a thread of its own,
 * takes out the packets that are due and the list of missing ones. Both go to the callback after
 * the lock is released, so a slow callback does not hold up OnRecv.
 */
#include "zorsdk/transport/udt/udt_recv.h"

#include <cerrno>

namespace veltro {
namespace {

constexpr kl::Milliseconds kTickPeriod = 10ms;

}  // namespace

CZorUdtRecv::CZorUdtRecv(IUdtRecvEventCallBack& callback)
    : callback_(callback), timer_(task_, [this](uint32_t) { OnTimer(); }) {
  if (!task_->Start()) {
    error_ = errno;
    return;
  }
  timer_.SetTimer(kTickPeriod, 0, CKLTimer::kPeriodic);
}

void CZorUdtRecv::Stop() {
  // Set before the join, so that a tick under way skips its remaining callbacks instead of
  // delivering the whole batch first.
  stopped_ = true;
  task_->Stop();
}

void CZorUdtRecv::SetRecvParams(const tagUdtRecvParams& params) {
  queue_.With([&](PlayoutQueue& queue) { queue.SetParams(params); });
}

void CZorUdtRecv::EnableRequests(bool on) {
  queue_.With([on](PlayoutQueue& queue) { queue.EnableRequests(on); });
}

void CZorUdtRecv::UpdateRTT(uint32_t sample) {
  queue_.With([sample](PlayoutQueue& queue) { queue.UpdateRTT(sample); });
}

// The clock is read under the lock, here and in the tick, so that the queue never sees it run backwards.
void CZorUdtRecv::OnRecv(const tagUdtPacket& packet) {
  queue_.With([&](PlayoutQueue& queue) { queue.Add(packet, kl_gettickcount()); });
}

tagUdtRecvStat CZorUdtRecv::GetStatistics() {
  return queue_.With([](const PlayoutQueue& queue) { return queue.statistics(); });
}

void CZorUdtRecv::OnTimer() {
  // This reference keeps the object alive to the end of the tick if a callback releases it.
  const CScopePtr<CZorUdtRecv> self = this;
  const auto [due, missing] = queue_.With([](PlayoutQueue& queue) { return queue.Tick(kl_gettickcount()); });
  for (const UDTRecvData& data : due) {
    if (!stopped_) callback_.OnRecvData(data.packet());
  }
  if (!missing.empty() && !stopped_) callback_.OnRequestData(missing);
}

}  // namespace veltro
