#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "zorsdk/transport/cs_processor.h"

namespace veltro {

// A room's list of servers and the command processor of the one in use. The list is walked once, in its order. Any
// thread; the lock guards the position and the processor.
class CServerLink {
 public:
  // `lines` counts the lines on the connections' lives.
  CServerLink(std::span<const tagNetworkAddr> servers, CScopePtr<tagRoomInfo> room_info, CScopePtr<IZorCsSink> sink,
              std::shared_ptr<LogRepeats> lines = std::make_shared<LogRepeats>());
  ~CServerLink();

  // Replaces the processor by one for the next server, not yet connected. With no server left it stays, and the answer
  // is false; for an unusable entry there is none afterwards, and the next call tries the entry after it.
  bool ConnectNextServer();

  // Ends the processor for good.
  void Destroy();

  std::optional<tagNetworkAddr> GetCurrentServer() const;
  CScopePtr<ICoreCsProcessor> processor() const;

  std::span<const tagNetworkAddr> servers() const { return servers_; }

  // For jobs and push handlers: it follows the processor from server to server.
  const WeakRef<IZorCsProcessor>& proxy() const { return proxy_; }

 private:
  void Replace(CScopePtr<ICoreCsProcessor> processor);

  const std::vector<tagNetworkAddr> servers_;
  const CScopePtr<CPacketCoder> coder_;
  const CScopePtr<IZorCsSink> sink_;
  const std::shared_ptr<LogRepeats> lines_;
  const WeakRef<IZorCsProcessor> proxy_ = MakeRef<CRefObjectProxy<IZorCsProcessor>>();

  mutable std::mutex mutex_;
  size_t tried_ = 0;
  bool destroyed_ = false;
  CScopePtr<ICoreCsProcessor> processor_;
};

}  // namespace veltro
