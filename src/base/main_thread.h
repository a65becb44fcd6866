#pragma once

#include <atomic>
#include <cstdint>

#include "base/bind.h"
#include "keel/thread.h"

// The two ways to the host's main thread. They feed one queue (os/main_queue.h), so their calls keep their order.
namespace veltro {
namespace base {

inline uint64_t CurrentThreadId() { return klthread_selfid(); }

// The client's way. The thread that first asks for the instance is the main thread for the rest of the process; the
// client context's creation asks first. Any thread.
class UILoopProxyWin {
 public:
  static UILoopProxyWin* GetInstance();
  // Null until the first GetInstance. A check asks this one, so that it never decides which thread is the main one.
  static const UILoopProxyWin* Find() { return s_made.load(std::memory_order_acquire); }

  uint64_t GetMainThreadId() const { return main_thread_id_; }
  bool IsMainThread() const { return CurrentThreadId() == main_thread_id_; }
  // False on every thread until there is an instance.
  static bool OnMainThread() { return Find() && Find()->IsMainThread(); }

  // Always queues, also on the main thread.
  void PostTask(Closure closure);

 private:
  UILoopProxyWin() { s_made.store(this, std::memory_order_release); }

  static inline std::atomic<const UILoopProxyWin*> s_made = nullptr;
  const uint64_t main_thread_id_ = CurrentThreadId();
};

}  // namespace base

// The engine's way. The thread that first calls Init is the main thread. Any thread.
class CMainThreadHelp {
 public:
  static CMainThreadHelp* GetInstance();

  void Init();

  // 0 before Init.
  uint32_t GetMainThreadId() const { return main_thread_id_; }
  bool IsMainThread() const { return klthread_selfid() == main_thread_id_; }

  // Always queues. False, and the call is dropped, before Init.
  bool Post(base::Closure call);

 private:
  std::atomic<uint32_t> main_thread_id_ = 0;
};

}  // namespace veltro
