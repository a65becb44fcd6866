#include "base/forked_child.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "base/log.h"

namespace veltro {
namespace {

// The process that first called the library: the one whose threads and locks these are.
constinit std::atomic<pid_t> g_calling_process = 0;

// The calls that a forked child has been told of, each once, so that a child that keeps calling does not flood the
// log that it shares with its parent. A grandchild inherits its parent's and starts its own. It is taken without
// waiting, since a fork may have copied it taken: a thread that finds it taken tells its call again.
struct Told {
  std::atomic_flag busy;
  pid_t process = 0;
  size_t count = 0;
  std::array<const char*, 64> calls{};
};
constinit Told g_told;

// Whether `call` is yet to be told in process `self`.
bool IsNews(const char* call, pid_t self) {
  if (g_told.busy.test_and_set(std::memory_order_acquire)) return true;
  if (g_told.process != self) {
    g_told.process = self;
    g_told.count = 0;
  }
  const auto end = g_told.calls.begin() + g_told.count;
  const bool news =
      std::find_if(g_told.calls.begin(), end, [&](const char* told) { return std::strcmp(told, call) == 0; }) == end;
  if (news && g_told.count < g_told.calls.size()) g_told.calls[g_told.count++] = call;
  g_told.busy.clear(std::memory_order_release);
  return news;
}

}  // namespace

bool RefusedInForkedChild(const char* call) {
  const pid_t self = getpid();
  pid_t first = 0;
  if (g_calling_process.compare_exchange_strong(first, self) || first == self) return false;
  if (IsNews(call, self)) {
    VELTRO_LOG(kLogError, "Client",
               "%s. ERROR. This process was forked from one that had called the library, and may call it only after "
               "exec.",
               call);
  }
  return true;
}

}  // namespace veltro
