// Picks the one allocation to refuse: the Nth made on a thread of a given name, counted from the thread's first
// allocation under that name. Both the tests' failing operator new and the preloaded allocator ask it, so it allocates
// nothing, takes no lock and calls nothing but prctl, which is safe from inside the C library's own allocations.
#pragma once

#include <sys/prctl.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace veltro::test {

namespace nth_allocation {
struct Counter {
  long generation = -1;
  bool matched = false;
  long count = 0;
};
// Initial-exec, for in a preloaded object the general model may allocate the first time a thread touches it.
inline thread_local Counter t_counter __attribute__((tls_model("initial-exec")));
}  // namespace nth_allocation

class NthAllocation {
 public:
  static constexpr size_t kNameSize = 16;  // the kernel's limit, with the terminating null

  // From now on, the `nth` allocation (from 1) of the first thread named `name` to make that many is refused, once.
  // A name longer than the kernel keeps is cut as the kernel cuts it.
  void Arm(const char* name, long nth) {
    nth_.store(0, std::memory_order_relaxed);
    char cut[kNameSize] = {};
    std::strncpy(cut, name, kNameSize - 1);
    for (size_t i = 0; i < kWords; ++i) {
      uint64_t word;
      std::memcpy(&word, cut + i * sizeof word, sizeof word);
      name_[i].store(word, std::memory_order_relaxed);
    }
    refused_.store(false, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_relaxed);
    nth_.store(nth, std::memory_order_release);
  }
  void Disarm() { nth_.store(0, std::memory_order_release); }

  // Whether the allocation that the calling thread is making is the one to refuse.
  bool Refuses() {
    const long nth = nth_.load(std::memory_order_acquire);
    if (nth <= 0) return false;
    nth_allocation::Counter& counter = nth_allocation::t_counter;
    const long generation = generation_.load(std::memory_order_relaxed);
    if (counter.generation != generation) counter = {.generation = generation};
    // Threads are named after they start, so a thread is asked its name at each allocation until it has the one.
    if (!counter.matched && !(counter.matched = HasName())) return false;
    return ++counter.count == nth && !refused_.exchange(true, std::memory_order_relaxed);
  }

  bool Refused() const { return refused_.load(std::memory_order_relaxed); }

  // The calling thread's name, as the kernel keeps it.
  static void ThreadName(char (&name)[kNameSize]) {
    std::memset(name, 0, kNameSize);
    prctl(PR_GET_NAME, name, 0, 0, 0);
  }

 private:
  static constexpr size_t kWords = kNameSize / sizeof(uint64_t);

  bool HasName() const {
    char name[kNameSize];
    ThreadName(name);
    for (size_t i = 0; i < kWords; ++i) {
      uint64_t word;
      std::memcpy(&word, name + i * sizeof word, sizeof word);
      if (word != name_[i].load(std::memory_order_relaxed)) return false;
    }
    return true;
  }

  std::atomic<long> nth_{0};
  std::atomic<long> generation_{0};
  std::atomic<uint64_t> name_[kWords] = {};
  std::atomic<bool> refused_{false};
};

}  // namespace veltro::test
