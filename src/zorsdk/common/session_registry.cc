/*
 * Keeps a counted reference to each listed session in one locked, process-wide map keyed by the
 * session's address. Adding a listed session again changes nothing, so one removal undoes any
 * number of additions.
 */
#include "zorsdk/common/session_registry.h"

#include <map>

#include "keel/immortal.h"
#include "keel/sync.h"

namespace veltro {
namespace {

using Registry = kl::Guarded<std::map<CRefCountSafe*, CScopePtr<CRefCountSafe>>>;

Registry& Sessions() {
  static kl::Immortal<Registry> sessions;
  return *sessions;
}

}  // namespace

void ZORAPI_AddSession(CRefCountSafe* session) {
  if (session) Sessions().With([session](auto& sessions) { sessions.try_emplace(session, session); });
}

bool ZORAPI_RemoveSession(CRefCountSafe* session) {
  // The entry leaves the lock before it is destroyed.
  return !Sessions().With([session](auto& sessions) { return sessions.extract(session); }).empty();
}

}  // namespace veltro
