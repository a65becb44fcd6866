#pragma once

#include <cstdint>
#include <string>

#include "base/codec.h"
#include "keel/ref_count.h"

// What every application command is made of.
namespace veltro::FlintKit {

enum AppCmdResult {
  kAppCmdOk = 0,
  // With a reply when the service refused in one; without one when its answer was of no use, or an HTTP status
  // that refused the request.
  kAppCmdFailed = -1,
  kAppCmdTimedOut = -2,  // never with a reply
};

struct tagAppCsCmdDataSend : tag_pt_obj {
  tagAppCsCmdDataSend(uint16_t server_type, uint16_t sub_cmd, uint16_t sub_cmd_reply)
      : wSubCmd(sub_cmd), wSubCmdReply(sub_cmd_reply), wServerType(server_type) {}

  uint16_t wSubCmd;
  uint16_t wSubCmdReply;
  uint16_t wServerType;
  // With 0 in either, the command is sent once and waits for ever.
  uint32_t dwMaxSendCount = 10;
  uint32_t dwResendInterval = 1000;  // ms
  uint64_t u64RelationId = 0;
  // False for a repeat that a server set off, which the log only counts: its sends and answers write no lines.
  bool bLogged = true;

  // Kept by the command processor.
  uint32_t dwSendCount = 0;
  CBIBuffer bufPacket;
};

// The command processor fills these in from the envelope.
struct tagAppCsCmdDataReply : tag_pt_obj {
  uint16_t wSubCmd = 0;
  uint32_t dwResult = 0;  // the service's code; 0 is success
  std::string bufErrMsg;
};

// Called on the main thread, once for each command that was not cancelled.
class ICsCmdCallback : public CRefCountSafe {
 public:
  virtual void CsCmd_OnCallback(int result, const tagAppCsCmdDataSend* send, const tagAppCsCmdDataReply* reply) = 0;
};

}  // namespace veltro::FlintKit
