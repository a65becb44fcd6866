#include "base/forked_child.h"

#include <unistd.h>

#include <atomic>

#include "base/log.h"

namespace veltro {
namespace {

// The process that first called the library: the one whose threads and locks these are.
constinit std::atomic<pid_t> g_calling_process = 0;

}  // namespace

bool RefusedInForkedChild(const char* call) {
  const pid_t self = getpid();
  pid_t first = 0;
  if (g_calling_process.compare_exchange_strong(first, self) || first == self) return false;
  VELTRO_LOG(kLogError, "Client",
             "%s. ERROR. This process was forked from one that had called the library, and may call it only after "
             "exec.",
             call);
  return true;
}

}  // namespace veltro
