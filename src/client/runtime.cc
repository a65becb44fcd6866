#include "client/runtime.h"

#include <veltro/av/host.h>

#include <mutex>
#include <utility>

#include "applogic/network_proxy_wrapper.h"
#include "base/forked_child.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "client/common/client_log.h"
#include "keel/fault_report.h"
#include "keel/wind_down.h"
#include "nox/nox_manager.h"
#include "os/main_queue.h"

namespace veltro::av {
namespace {

// Contexts come and go on any thread. The mutex is held while the runtime starts and while it ends, so that a hold
// taken meanwhile finds it either whole or ended, and then starts it anew; never half-ended.
struct Runtime {
  std::mutex mutex;
  int holds = 0;           // guarded by the mutex
  int running_rounds = 0;  // of RunPendingCalls, which may nest; guarded by the mutex
  bool started = false;    // guarded by the mutex
};

constinit Runtime g_runtime;

// With the mutex held. No thread that it waits for takes the mutex, and the host's code does not run in it.
void EndIfUnused() {
  if (g_runtime.holds > 0 || g_runtime.running_rounds > 0 || !std::exchange(g_runtime.started, false)) return;
  // Queued calls keep objects alive, and with them their threads, whose last steps may queue more.
  for (int pass = 0; pass < 2; ++pass) {
    os::MainQueue::GetInstance().DropPending();
    kl::WindDownThreads();
  }
  os::MainQueue::GetInstance().DropPending();
  LogWriter::Destroy();
}

// Else a camera plug-in that does not load, or a list entry that makes no device, shows in the log only as a machine
// without that device. Told only while there is a log to tell.
// Answers whether a file took the line, so that a fault found while nothing is logged is told to a later log.
bool LogFault(const std::string& line) {
  if (!LogWriter::Exists() || !LogWriter::GetInstance()->IsWriting()) return false;
  CLIENT_ERROR("ERROR. %s.", line.c_str());
  return true;
}

// Counts a round of RunPendingCalls, also one that an exception of the host's ends.
struct RunningRound {
  RunningRound() {
    const std::lock_guard lock(g_runtime.mutex);
    ++g_runtime.running_rounds;
  }
  ~RunningRound() {
    const std::lock_guard lock(g_runtime.mutex);
    --g_runtime.running_rounds;
    EndIfUnused();
  }
};

}  // namespace

RuntimeHold::RuntimeHold() {
  const std::lock_guard lock(g_runtime.mutex);
  EnableLog(FlintKit::NetworkProxyWrapper::GetNoxPath());
  CMainThreadHelp::GetInstance()->Init();
  base::UILoopProxyWin::GetInstance();  // fixes the main thread, if no context did before
  ++g_runtime.holds;
  g_runtime.started = true;
  kl::SetFaultReport(&LogFault);
}

RuntimeHold::~RuntimeHold() {
  const std::lock_guard lock(g_runtime.mutex);
  --g_runtime.holds;
  EndIfUnused();
}

void SignIn(const SignInParam& param) {
  if (RefusedInForkedChild("SignIn")) return;
  nox::NoxManager::get().SignIn(
      {param.service_url, param.identifier, param.token, PrepareLogFolder(param.data_folder)});
}

int GetPendingCallsDescriptor() {
  // A forked child's would be its parent's, whose calls are not the child's to wait for.
  if (RefusedInForkedChild("GetPendingCallsDescriptor")) return -1;
  return os::MainQueue::GetInstance().descriptor();
}

int RunPendingCalls(int timeout_ms) {
  if (RefusedInForkedChild("RunPendingCalls")) return -1;
  // Elsewhere the host's callbacks would run on a thread it does not expect, beside the main thread's own round.
  if (!base::UILoopProxyWin::OnMainThread()) return -1;
  const RunningRound round;
  return static_cast<int>(os::MainQueue::GetInstance().RunPending(std::chrono::milliseconds(timeout_ms)));
}

}  // namespace veltro::av
