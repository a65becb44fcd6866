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

bool RefusedForTest(const std::string& name) {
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

}  // namespace

uint32_t klthread_selfid() {
  if (t_id == 0) t_id = static_cast<uint32_t>(gettid());
  return t_id;
}

const char* klthread_getname() { return t_name; }

kl::Thread::Thread(std::string name, std::function<void()> body) {
  if (RefusedForTest(name)) {
    error_ = EAGAIN;
    return;
  }
  try {
    thread_ = std::thread([name = std::move(name), body = std::move(body)] {
      name.copy(t_name, sizeof t_name - 1);
      pthread_setname_np(pthread_self(), t_name);
      EnsureSignalStack();
      body();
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

void kl::Thread::Join() {
  if (IsCurrent()) {
    std::lock_guard lock(Orphans().mutex);
    Orphans().threads.push_back(std::move(thread_));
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
