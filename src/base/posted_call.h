#pragma once

#include <utility>

#include "base/bind.h"
#include "base/main_thread.h"
#include "keel/task.h"

// How work moves to another thread. Owner, function and arguments are those of base::Bind; a queued call holds copies,
// so pass owning values (a CScopePtr, a CBIBuffer), not views.
//
//   RunOn(work_task_, this, &Room::AsynStartHello, interval);
//   RunOnMain(weak_, [this, result] { ... });
namespace veltro {

// Runs on the task: at once when already there. False, and the call is dropped, when the task is not running; whoever
// must complete what the call would have done checks it.
template <class Owner, class Function, class... Args>
bool RunOn(CKLTaskBase* task, const Owner& owner, Function function, Args&&... args) {
  auto call = base::Bind(owner, std::move(function), std::forward<Args>(args)...);
  if (!task->IsCurrent()) return task->PushTask(std::move(call));
  call();
  return true;
}

// Runs on the main thread: at once when already there.
template <class Owner, class Function, class... Args>
void RunOnMain(const Owner& owner, Function function, Args&&... args) {
  auto call = base::Bind(owner, std::move(function), std::forward<Args>(args)...);
  if (CMainThreadHelp::GetInstance()->IsMainThread()) {
    call();
  } else {
    CMainThreadHelp::GetInstance()->Post(std::move(call));
  }
}

// Queues for the main thread, also when already there.
template <class Owner, class Function, class... Args>
void PostToMain(const Owner& owner, Function function, Args&&... args) {
  base::UILoopProxyWin::GetInstance()->PostTask(base::Bind(owner, std::move(function), std::forward<Args>(args)...));
}

// Runs on the task and returns after it, so the call may use the caller's locals and needs no owner. False when the
// task stopped without running it. The caller holds no lock that the task may want.
inline bool RunOnAndWait(CKLTaskBase* task, const base::Closure& call) { return task->PushTaskAndWait(call); }

}  // namespace veltro
