/*
 * Translates between a member's two names through the shared network proxy wrapper; while there is
 * no wrapper, a name counts as one not yet learnt.
 */
#include "client/identifiers.h"

#include "applogic/network_proxy_wrapper.h"

namespace veltro::av {

std::string TinyIdToIdentifier(uint64_t tiny_id) {
  const auto wrapper = FlintKit::NetworkProxyWrapper::GetInstance();
  return wrapper ? wrapper->GetOpenId(tiny_id) : std::string();
}

uint64_t IdentifierToTinyId(const std::string& identifier) {
  const auto wrapper = FlintKit::NetworkProxyWrapper::GetInstance();
  return wrapper ? wrapper->GetTinyId(identifier) : 0;
}

}  // namespace veltro::av
