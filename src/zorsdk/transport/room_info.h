#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "keel/pack.h"
#include "keel/ref_count.h"
#include "keel/sync.h"

namespace veltro {

// What identifies the member's stay in a room. The room logic, its commands and the packet coder share one. Any thread.
struct tagRoomInfo final : CRefCountSafe {
  static constexpr size_t kMaxKeySize = 255;

  explicit tagRoomInfo(uint32_t room_id = 0, CBIBuffer key = {}) : dwRoomID(room_id), bufKey(std::move(key)) {}

  std::atomic<uint32_t> dwRoomID;
  std::atomic<uint32_t> dwRoomValue = 0;     // the second identifier, handed out on entry
  kl::Guarded<CBIBuffer> bufKey;             // a secret: never logged
  std::atomic<uint32_t> dwLastRecvTime = 0;  // the tick at which the packet coder last accepted a packet
  std::atomic<uint32_t> dwAVState = 4;
};

}  // namespace veltro
