#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace veltro::service {

inline constexpr uint16_t kAnyCommand = 0;
inline constexpr int kAlways = -1;

// What goes wrong with a request and its reply, or with a push. The members combine.
struct Fault {
  bool drop = false;                         // a request is recorded and no more; a push is never sent
  bool close = false;                        // the connection is closed instead
  int32_t refuse = 0;                        // the request is not carried out, and the reply has this result
  std::optional<std::vector<uint8_t>> body;  // sent in place of the true body
  std::optional<size_t> truncate;            // only so many bytes of the body are sent, properly framed
  int copies = 1;                            // 2 duplicates the packet; 0 loses a reply to a request that took effect
  std::chrono::milliseconds delay{0};        // by keel's clock
  bool hold = false;                         // the packet waits for RoomServer::Release
};

}  // namespace veltro::service
