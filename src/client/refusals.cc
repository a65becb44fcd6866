/*
 * Turns the outcome of an engine command, together with the server's reply, into a public result
 * code, and logs failures by the same distinctions.
 */
#include "client/refusals.h"

#include "base/error_code_map.h"
#include "client/common/client_log.h"

namespace veltro::av {

const char* RefusalName(int code) {
  switch (code) {
    case AV_ERR_REPEATED_OPERATION:
      return "AV_ERR_REPEATED_OPERATION";
    case AV_ERR_EXCLUSIVE_OPERATION:
      return "AV_ERR_EXCLUSIVE_OPERATION";
    case AV_ERR_HAS_IN_THE_STATE:
      return "AV_ERR_HAS_IN_THE_STATE";
    case AV_ERR_ROOM_NOT_EXIST:
      return "AV_ERR_ROOM_NOT_EXIST";
    default:
      return "AV_ERR_FAILED";
  }
}

// The order decides. Too long and timeout are settled without looking at the reply; after that a
// server result other than 0 outweighs even EZORCALLBACK_SUCCESS. A plain EZORCALLBACK_FAIL
// without a reply gives `unexplained`.
int CompletionCode(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, int unexplained) {
  if (result == EZORCALLBACK_TOO_LONG) return AV_ERR_INVALID_ARGUMENT;
  if (result != EZORCALLBACK_SUCCESS && result != EZORCALLBACK_FAIL) return AV_ERR_TIMEOUT;
  if (ServerResult(reply) != 0) return CErrorCodeMap::ConvertInterMultiCsError(ServerResult(reply));
  return result == EZORCALLBACK_SUCCESS ? AV_OK : unexplained;
}

void LogCommandFailure(const char* name, uint32_t relation_id, EZORCALLBACK_RESULT result,
                       const tagCsCmdDataReply* reply) {
  if (result == EZORCALLBACK_FAIL) {
    CLIENT_ERROR("%s: ERROR! EZORCALLBACK_FAIL.", name);
  } else if (result == EZORCALLBACK_TOO_LONG) {
    return CLIENT_ERROR("%s: ERROR! AV_ERR_INVALID_ARGUMENT. Too long for a packet.", name);
  } else if (result != EZORCALLBACK_SUCCESS) {
    return CLIENT_ERROR("%s: ERROR! AV_ERR_TIMEOUT.", name);
  }
  // This also covers a missing reply, for which ServerResult gives 0, so the line below may use
  // `reply` freely. A plain failure has had its line by then, and one with a server result gets
  // this second one.
  if (ServerResult(reply) == 0) return;
  CLIENT_ERROR("%s: ERROR! relation_id = %u, eResult = %d, nRetCode = %d, strRetMsg = %s", name, relation_id, result,
               ServerResult(reply), reply->strRetMsg.c_str());
}

}  // namespace veltro::av
