/*
 * Supplies sink handlers that only log, so that a sink overrides just those it needs, and two
 * small checks on packet length and reply codes.
 */
#include "applogic/network_proxy.h"

#include "applogic/app_log.h"
#include "nox/nox_types.h"

namespace veltro {

void NetworkProxySink::OnInit(int, uint64_t, const std::string&) { VELTRO_LOG(kLogTrace, "unnamed", "OnInit"); }
void NetworkProxySink::OnUninit(int) { VELTRO_LOG(kLogTrace, "unnamed", "OnUninit"); }
void NetworkProxySink::OnRecvCmd(int, const tagCmdOperInfo&) { VELTRO_LOG(kLogTrace, "unnamed", "OnRecvCmd"); }
void NetworkProxySink::OnOpenId2TinyId(int, const tagIdOperInfo&) {
  VELTRO_LOG(kLogTrace, "unnamed", "OnOpenId2TinyId");
}
void NetworkProxySink::OnTinyId2OpenId(int, const tagIdOperInfo&) {
  VELTRO_LOG(kLogTrace, "unnamed", "OnTinyId2OpenId");
}

bool FitsCmdBuf(size_t length) {
  if (length > MAX_CMD_BUF_LEN) APP_ERROR("ERROR. len > MAX_CMD_BUF_LEN. len  = %zu.", length);
  // The limit is inclusive: a packet of 512 bytes passes, one of 513 is logged and turned down.
  return length <= MAX_CMD_BUF_LEN;
}

bool IsRefusal(int retCode) { return retCode == nox::kNoxRefused || retCode == nox::kNoxNoResources; }

}  // namespace veltro
