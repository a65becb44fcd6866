#include "keel/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <list>

#include "keel/immortal.h"
#include "keel/signal_stack.h"
#include "keel/sync.h"

namespace veltro {
namespace {

thread_local char t_name[16];  // the kernel's limit

kl::Guarded<std::list<std::thread>>& Orphans() {
  static kl::Immortal<kl::Guarded<std::list<std::thread>>> orphans;
  return *orphans;
}

// An orphan may still be running the library's code, which must not be unloaded under it.
[[gnu::destructor]] void JoinOrphansAtUnload() { kl::JoinOrphanThreads(); }

}  // namespace

uint32_t klthread_selfid() {
  thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

const char* klthread_getname() { return t_name; }

kl::Thread::Thread(std::string name, std::function<void()> body)
    : thread_([name = std::move(name), body = std::move(body)] {
        name.copy(t_name, sizeof t_name - 1);
        pthread_setname_np(pthread_self(), t_name);
        EnsureSignalStack();
        body();
      }) {}

kl::Thread& kl::Thread::operator=(Thread&& other) noexcept {
  Join();
  thread_ = std::move(other.thread_);
  return *this;
}

void kl::Thread::Join() {
  if (IsCurrent()) {
    Orphans().With([this](auto& orphans) { orphans.push_back(std::move(thread_)); });
  } else if (joinable()) {
    thread_.join();
  }
}

void kl::JoinOrphanThreads() {
  // One orphan's last steps can make another.
  for (auto orphans = Orphans().Exchange({}); !orphans.empty(); orphans = Orphans().Exchange({})) {
    for (std::thread& orphan : orphans) {
      orphan.get_id() == std::this_thread::get_id() ? orphan.detach() : orphan.join();
    }
  }
}

}  // namespace veltro
