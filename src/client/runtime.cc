#include "client/runtime.h"

#include <veltro/av/host.h>

#include <utility>

#include "applogic/network_proxy_wrapper.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "keel/wind_down.h"
#include "nox/nox_manager.h"
#include "os/main_queue.h"

namespace veltro::av {
namespace {

struct Runtime {
  int holds = 0;
  int running_rounds = 0;  // of RunPendingCalls, which may nest
  bool started = false;
};

constinit Runtime g_runtime;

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

// Counts a round of RunPendingCalls, also one that an exception of the host's ends.
struct RunningRound {
  RunningRound() { ++g_runtime.running_rounds; }
  ~RunningRound() {
    --g_runtime.running_rounds;
    EndIfUnused();
  }
};

}  // namespace

RuntimeHold::RuntimeHold() {
  LogWriter::GetInstance()->SetEnable(true, FlintKit::NetworkProxyWrapper::GetNoxPath());
  CMainThreadHelp::GetInstance()->Init();
  base::UILoopProxyWin::GetInstance();  // fixes the main thread, if no context did before
  ++g_runtime.holds;
  g_runtime.started = true;
}

RuntimeHold::~RuntimeHold() {
  --g_runtime.holds;
  EndIfUnused();
}

void SignIn(const SignInParam& param) {
  nox::NoxManager::get().SignIn(
      {param.service_url, param.identifier, param.token, PrepareLogFolder(param.data_folder)});
}

int GetPendingCallsDescriptor() { return os::MainQueue::GetInstance().descriptor(); }

int RunPendingCalls(int timeout_ms) {
  // Elsewhere the host's callbacks would run on a thread it does not expect, beside the main thread's own round.
  if (!base::UILoopProxyWin::OnMainThread()) return -1;
  const RunningRound round;
  return static_cast<int>(os::MainQueue::GetInstance().RunPending(std::chrono::milliseconds(timeout_ms)));
}

}  // namespace veltro::av
