#include "zorsdk/roomlogic/server_link.h"

#include <utility>

#include "zorsdk/transport/packet_coder.h"

namespace veltro {

CServerLink::CServerLink(std::span<const tagNetworkAddr> servers, CScopePtr<tagRoomInfo> room_info,
                         CScopePtr<IZorCsSink> sink, std::shared_ptr<LogRepeats> lines)
    : servers_(servers.begin(), servers.end()),
      coder_(MakeRef<CPacketCoder>(std::move(room_info))),
      sink_(std::move(sink)),
      lines_(std::move(lines)) {}

CServerLink::~CServerLink() { Destroy(); }

bool CServerLink::ConnectNextServer() {
  std::unique_lock lock(mutex_);
  if (destroyed_ || tried_ == servers_.size()) return false;
  const tagNetworkAddr& server = servers_[tried_++];
  lock.unlock();

  CScopePtr<ICoreCsProcessor> processor = CreateCsProcessor(lines_);
  const bool created = processor->Create(server, sink_);
  processor->SetPacketCoder(coder_);
  Replace(created ? processor : nullptr);
  return created;
}

void CServerLink::Destroy() {
  {
    std::lock_guard lock(mutex_);
    destroyed_ = true;
  }
  Replace(nullptr);
}

// The old processor falls silent before the new one can be reached, so no event is mistaken for the new server's.
void CServerLink::Replace(CScopePtr<ICoreCsProcessor> processor) {
  std::unique_lock lock(mutex_);
  proxy_->SetHost(nullptr);
  const CScopePtr<ICoreCsProcessor> old = std::move(processor_);
  lock.unlock();
  if (old) old->Destroy();

  lock.lock();
  if (destroyed_) return;
  proxy_->SetHost(processor);
  std::swap(processor_, processor);
}

std::optional<tagNetworkAddr> CServerLink::GetCurrentServer() const {
  std::lock_guard lock(mutex_);
  return tried_ == 0 ? std::nullopt : std::optional(servers_[tried_ - 1]);
}

CScopePtr<ICoreCsProcessor> CServerLink::processor() const {
  std::lock_guard lock(mutex_);
  return processor_;
}

}  // namespace veltro
