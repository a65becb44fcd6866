#pragma once

#include <cstdint>

namespace veltro {

// One entry of a room's server list.
struct tagNetworkAddr {
  uint32_t dwIp = 0;  // IPv4 in host order: 0x7F000001 is 127.0.0.1
  uint16_t wPort = 0;
  bool bTcp = false;

  bool operator==(const tagNetworkAddr&) const = default;
};

using tagCsServerAddr = tagNetworkAddr;

}  // namespace veltro
