/*
 * Turns the outcome of an unsuccessful command into one log line, chosen by the result first and
 * by the presence of a reply second.
 */
#include "zorsdk/transport/cs_cmd_job.h"

#include "base/log.h"

namespace veltro {

void LogCsCmdFailure(const char* module, EZORCALLBACK_RESULT result, const tagCsCmdDataSend& request,
                     const tagCsCmdDataReply* reply) {
  // These two results are tested before the reply because they come without one, and would
  // otherwise be logged as a decode failure.
  if (result == EZORCALLBACK_TIMEOUT) {
    VELTRO_LOG(kLogTrace, module, "ERROR!!! CsCmd(SubCmdSend=0x%X) Timeout", request.wSubCmdSend);
  } else if (result == EZORCALLBACK_TOO_LONG) {
    VELTRO_LOG(kLogError, module, "ERROR!!! CsCmd(SubCmdSend=0x%X) Too long for a packet", request.wSubCmdSend);
  } else if (reply) {
    VELTRO_LOG(kLogTrace, module, "ERROR!!! CsCmd(SubCmdSend=0x%.2X) Fail, RetCode=%d", request.wSubCmdSend,
               static_cast<int32_t>(reply->nRetCode));
  } else {
    VELTRO_LOG(kLogTrace, module, "ERROR!!! CsCmd(SubCmdSend=0x%.2X) Decode Fail", request.wSubCmdSend);
  }
}

}  // namespace veltro
