#include "zorsdk/commands/hello_info.h"

#include <algorithm>

#include "keel/clock.h"

namespace veltro {

void CHelloInfo::Reset() {
  std::lock_guard lock(mutex_);
  interval_.dwPrevClientCounter = 0;
  interval_.dwPrevHelloTick = kl_gettickcount();
}

void CHelloInfo::StartInterval(uint32_t client_counter, uint32_t hello_tick) {
  std::lock_guard lock(mutex_);
  interval_ = {.dwPrevClientCounter = client_counter, .dwPrevHelloTick = hello_tick};
  base_seq_ = last_seq_ = 0;
  gaps_.ResetAcc();
}

void CHelloInfo::AddSend(ByteSpan data) {
  std::lock_guard lock(mutex_);
  ++interval_.dwSentCount;
  interval_.dwSentBytes += data.size();
}

void CHelloInfo::AddRecv(const tagStreamPacket& packet) {
  std::lock_guard lock(mutex_);
  if (base_seq_ == 0) {
    base_seq_ = packet.dwSeq - 1;
    last_seq_ = packet.dwSeq;
  } else if (packet.dwSeq > last_seq_) {
    if (const uint32_t missing = packet.dwSeq - last_seq_ - 1) gaps_.AddSample(missing);
    last_seq_ = packet.dwSeq;
  }
  ++interval_.dwRecvCount;
  interval_.dwRecvBytes += packet.body.size();
}

tagHelloInterval CHelloInfo::GetInterval() const {
  std::lock_guard lock(mutex_);
  tagHelloInterval interval = interval_;
  interval.dwExpectedRecvCount = std::max(last_seq_ > base_seq_ ? last_seq_ - base_seq_ : 0, interval.dwRecvCount);
  interval.wRecvGapMean = static_cast<uint16_t>(std::min<uint32_t>(gaps_.GetValueAvg(100), UINT16_MAX));
  return interval;
}

}  // namespace veltro
