#pragma once

#include <cstdint>

#include "zorsdk/transport/cs_command.h"

namespace veltro {

// Whether the reply to a hello or a fetch says that the server no longer counts the member as in the room.
inline bool IsServerRefusal(const tagCsCmdDataReply& reply) {
  const auto code = static_cast<int32_t>(reply.nRetCode);
  return code == -8 || code == -10 || code == -11 || code == -12;
}

}  // namespace veltro
