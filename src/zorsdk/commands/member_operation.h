// The request of the commands that do something to another member.
#pragma once

#include <cstdint>

#include "zorsdk/transport/cs_command.h"

namespace veltro {

struct tagMemberOperation : tagCsCmdDataSend {
  uint64_t uin = 0;
  uint8_t cOperation = 0;  // its values are the server's
  uint32_t dwReserved = 0;
};

inline bool WriteMemberOperation(const tagMemberOperation& request, CBIPack& pack) {
  pack.Adduint64(request.uin);
  pack.Adduint8(request.cOperation);
  pack.Adduint32(request.dwReserved);
  return true;
}

}  // namespace veltro
