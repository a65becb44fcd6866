/*
 * Two process-wide singletons, built on first use, that remember a main thread's id and hand
 * closures to os::MainQueue.
 */
#include "base/main_thread.h"

#include "os/main_queue.h"

namespace veltro {

base::UILoopProxyWin* base::UILoopProxyWin::GetInstance() {
  static UILoopProxyWin proxy;
  return &proxy;
}

void base::UILoopProxyWin::PostTask(Closure closure) { os::MainQueue::GetInstance().Post(std::move(closure)); }

CMainThreadHelp* CMainThreadHelp::GetInstance() {
  static CMainThreadHelp help;
  return &help;
}

void CMainThreadHelp::Init() {
  uint32_t unset = 0;
  // Only the first Init swaps 0 for its thread's id; later ones change nothing.
  main_thread_id_.compare_exchange_strong(unset, klthread_selfid());
}

bool CMainThreadHelp::Post(base::Closure call) {
  if (main_thread_id_ == 0) return false;
  os::MainQueue::GetInstance().Post(std::move(call));
  return true;
}

}  // namespace veltro
