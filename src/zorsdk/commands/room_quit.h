// The command that leaves a room.
#pragma once

#include <cstdint>

#include "zorsdk/commands/value_reply_codec.h"
#include "zorsdk/transport/cs_command.h"

namespace veltro::Cs0x11_0x12 {

// Request and reply numbers go together here, and the traits also name the module under which the
// command is logged.
inline constexpr CommandTraits kQuit{.request = 0x11, .reply = 0x12, .log_module = "CmdCode"};

struct tagDataSend : tagCsCmdDataSend {
  uint32_t dwReason = 0;
  uint32_t dwReserved = 0;
};

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwQuitResult = 0;  // only nRetCode counts
};

// The reason must come before the reserved word, which is sent even though it stays 0 by default.
// A reply without its value still decodes, leaving dwQuitResult at 0.
class CCmdCodec final : public CValueReplyCodec<tagDataSend, tagDataReply, &tagDataReply::dwQuitResult> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override {
    pack.Adduint32(request.dwReason);
    pack.Adduint32(request.dwReserved);
    return true;
  }
};

}  // namespace veltro::Cs0x11_0x12
