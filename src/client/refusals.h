// How states and the engine's results become public result codes.
#pragma once

#include <veltro/av/error.h>

#include "zorsdk/transport/cs_command.h"

namespace veltro::av {

// The life of a context, and of its stay in a room. The numbers appear in the log.
enum Phase : int { kPhaseOff = 0, kPhaseStarting = 1, kPhaseOn = 2, kPhaseStopping = 3 };

// What a request to start, or to stop, is answered in that phase.
constexpr int StartRefusal(Phase phase) {
  constexpr int kCodes[] = {AV_OK, AV_ERR_REPEATED_OPERATION, AV_ERR_HAS_IN_THE_STATE, AV_ERR_EXCLUSIVE_OPERATION};
  return kCodes[phase];
}
constexpr int StopRefusal(Phase phase) {
  constexpr int kCodes[] = {AV_ERR_HAS_IN_THE_STATE, AV_ERR_EXCLUSIVE_OPERATION, AV_OK, AV_ERR_REPEATED_OPERATION};
  return kCodes[phase];
}

// The enumerator's name, for the codes with which a call is refused.
const char* RefusalName(int code);

// The server's own result; 0 without a reply.
inline int32_t ServerResult(const tagCsCmdDataReply* reply) {
  return reply ? static_cast<int32_t>(reply->nRetCode) : 0;
}

// `unexplained` stands for a failure that carries no result of the server's. A command too long for a packet is the
// caller's argument that cannot be carried: AV_ERR_INVALID_ARGUMENT.
int CompletionCode(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, int unexplained = AV_ERR_FAILED);

// Logs why a command of the room failed, under the completion's name.
void LogCommandFailure(const char* name, uint32_t relation_id, EZORCALLBACK_RESULT result,
                       const tagCsCmdDataReply* reply);

}  // namespace veltro::av
