#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "keel/ref_count.h"
#include "keel/sync.h"
#include "keel/task.h"
#include "keel/timer.h"
#include "zorsdk/transport/udt/playout_queue.h"

namespace veltro {

// Both come on the receiver's thread, without its lock. The receiver may be stopped and released from inside them.
class IUdtRecvEventCallBack {
 public:
  virtual void OnRecvData(const tagStreamPacket& packet) = 0;
  virtual void OnRequestData(std::span<const tagReplyData> missing) = 0;

 protected:
  ~IUdtRecvEventCallBack() = default;
};

// The datagram layer's receiver: a PlayoutQueue behind a lock, with a thread that plays it out. Any thread. It runs
// from its construction, unless its thread could not be made, and is stopped before it is released.
class CZorUdtRecv final : public CRefCountSafe {
 public:
  explicit CZorUdtRecv(IUdtRecvEventCallBack& callback);

  // Joins the thread; on that thread itself, it makes the running callback the last.
  void Stop();

  // 0 when its thread runs, else the errno that refused it; such a receiver would never play anything out.
  int error() const { return error_; }

  void SetRecvParams(const tagUdtRecvParams& params);
  void EnableRequests(bool on);
  void UpdateRTT(uint32_t sample);

  void OnRecv(const tagUdtPacket& packet);

  tagUdtRecvStat GetStatistics();

 private:
  void OnTimer();

  IUdtRecvEventCallBack& callback_;
  kl::Guarded<PlayoutQueue> queue_{PlayoutQueue(kl_gettickcount())};
  std::atomic<bool> stopped_ = false;
  int error_ = 0;
  const CScopePtr<CKLTaskBase> task_ = KLTaskCreate("ZorUdtRecv");
  CKLTimer timer_;
};

}  // namespace veltro
