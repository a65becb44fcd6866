#include "keel/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "keel/fault_report.h"
#include "keel/immortal.h"
#include "keel/signal_stack.h"
#include "keel/sync.h"

namespace veltro {
namespace {

thread_local char t_name[16];  // the kernel's limit
thread_local uint32_t t_id = 0;

// Threads that may still be made before each is refused; negative for no refusal.
std::atomic<int> g_threads_allowed = -1;

// Threads of this name are refused; empty for none.
kl::Guarded<std::string>& RefusedName() {
  static kl::Immortal<kl::Guarded<std::string>> name;
  return *name;
}

// Threads of this name throw at their next fault point; empty for none.
std::atomic<bool> g_failing = false;
kl::Guarded<std::string>& FailingName() {
  static kl::Immortal<kl::Guarded<std::string>> name;
  return *name;
}

std::atomic<uint64_t> g_threads_asked = 0;

bool RefusedForTest(const std::string& name) {
  ++g_threads_asked;
  if (RefusedName().With([&](const std::string& refused) { return !refused.empty() && refused == name; })) return true;
  int allowed = g_threads_allowed.load();
  while (allowed >= 0) {
    if (allowed == 0) return true;
    if (g_threads_allowed.compare_exchange_weak(allowed, allowed - 1)) return false;
  }
  return false;
}

struct OrphanList {
  std::mutex mutex;
  std::list<std::thread> threads;

  std::list<std::thread> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(threads, {});
  }
};

OrphanList& Orphans() {
  static kl::Immortal<OrphanList> orphans;
  return *orphans;
}

// An orphan may still be running the library's code, which must not be unloaded under it.
[[gnu::destructor]] void JoinOrphansAtUnload() { kl::JoinOrphanThreads(); }

// A forked child is a process of its own: its one thread, the one that forked, gets its own id, and the parent's
// orphans are not its threads, so their handles are forgotten, neither joined nor detached. The list is kept whole
// across the fork, and the child can use it.
[[gnu::constructor]] void PrepareForForks() {
  pthread_atfork([] { Orphans().mutex.lock(); }, [] { Orphans().mutex.unlock(); },
                 [] {
                   t_id = 0;
                   for (std::thread& handle : Orphans().threads) new (&handle) std::thread();
                   Orphans().threads.clear();
                   Orphans().mutex.unlock();
                 });
}

// Where even the words cannot be had, the thread ends untold rather than the process.
void TellFailure(const std::string& name, const kl::ThreadFailure& on_failure) {
  try {
    const std::string cause = kl::FailureText();
    on_failure ? on_failure(cause) : void(kl::ReportFault("The " + name + " thread stopped: " + cause));
  } catch (...) {
  }
}

}  // namespace

uint32_t klthread_selfid() {
  if (t_id == 0) t_id = static_cast<uint32_t>(gettid());
  return t_id;
}

const char* klthread_getname() { return t_name; }

kl::Thread::Thread(std::string name, std::function<void()> body, ThreadFailure on_failure) {
  if (RefusedForTest(name)) {
    error_ = EAGAIN;
    return;
  }
  try {
    thread_ = std::thread([name = std::move(name), body = std::move(body), on_failure = std::move(on_failure)] {
      name.copy(t_name, sizeof t_name - 1);
      pthread_setname_np(pthread_self(), t_name);
      const SignalStack signal_stack;
      try {
        body();
      } catch (...) {
        TellFailure(name, on_failure);
      }
    });
  } catch (const std::system_error& refusal) {
    error_ = refusal.code().value();
  } catch (const std::bad_alloc&) {
    error_ = ENOMEM;
  }
}

kl::Thread& kl::Thread::operator=(Thread&& other) noexcept {
  Join();
  thread_ = std::move(other.thread_);
  error_ = std::exchange(other.error_, 0);
  return *this;
}

std::string kl::ThreadErrorText(int error) { return std::generic_category().message(error); }

std::string kl::TaskRefusal(std::string_view task, int error) {
  return "the " + std::string(task) + " task could not start its thread: " + ThreadErrorText(error);
}

void kl::RefuseThreadsAfter(int count) { g_threads_allowed = count < 0 ? -1 : count; }

void kl::RefuseThreadsNamed(std::string name) { RefusedName().Set(std::move(name)); }

uint64_t kl::ThreadsAsked() { return g_threads_asked.load(); }

void kl::FailThreadsNamed(std::string name) {
  g_failing = !name.empty();
  FailingName().Set(std::move(name));
}

void kl::FaultPoint() {
  if (!g_failing.load(std::memory_order_relaxed)) return;
  if (FailingName().With([](const std::string& failing) { return failing == t_name; })) throw std::bad_alloc();
}

void kl::Thread::Join() {
  if (IsCurrent()) {
    std::lock_guard lock(Orphans().mutex);
    // Without memory for its place in the list, the thread is let go unwaited: throwing here would end the process.
    try {
      Orphans().threads.push_back(std::move(thread_));
    } catch (const std::bad_alloc&) {
      thread_.detach();
    }
  } else if (joinable()) {
    thread_.join();
  }
}

void kl::JoinOrphanThreads() {
  // One orphan's last steps can make another.
  for (auto orphans = Orphans().Take(); !orphans.empty(); orphans = Orphans().Take()) {
    for (std::thread& orphan : orphans) {
      orphan.get_id() == std::this_thread::get_id() ? orphan.detach() : orphan.join();
    }
  }
}

}  // namespace veltro
