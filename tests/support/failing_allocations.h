// Allocations that fail, as they do when memory runs out: each on the thread that asks for it, or one on a thread of a
// given name. It replaces the program's operator new, so include it in one file of a test program only. Under the
// thread sanitizer, which must keep its own, nothing is replaced, and the tests that need it skip.
#pragma once

#include <cstdlib>
#include <new>

#include "tests/support/nth_allocation.h"

namespace veltro::test {

#if defined(__SANITIZE_THREAD__)
inline constexpr const char* kWhyNoFailingAllocations = "the thread sanitizer keeps its own operator new";
#else
inline constexpr const char* kWhyNoFailingAllocations = nullptr;
#endif

inline thread_local long t_allocations_left = -1;  // none fail while negative

// While it lives, each allocation on the calling thread after the next `allowed` fails.
struct AllocationsFailAfter {
  explicit AllocationsFailAfter(long allowed) { t_allocations_left = allowed; }
  AllocationsFailAfter(const AllocationsFailAfter&) = delete;
  ~AllocationsFailAfter() { t_allocations_left = -1; }
};

inline NthAllocation g_refused_on_thread;

// While it lives, the `nth` allocation (from 1) made on a thread named `name` fails, once: on the first thread of that
// name to make that many, counted from its first allocation under the name. A name longer than 15 characters is cut as
// the kernel cuts it.
struct AllocationFailsOnThread {
  AllocationFailsOnThread(const char* name, long nth) { g_refused_on_thread.Arm(name, nth); }
  AllocationFailsOnThread(const AllocationFailsOnThread&) = delete;
  ~AllocationFailsOnThread() { g_refused_on_thread.Disarm(); }
  bool Failed() const { return g_refused_on_thread.Refused(); }
};

}  // namespace veltro::test

#if !defined(__SANITIZE_THREAD__)
void* operator new(size_t size) {
  long& left = veltro::test::t_allocations_left;
  if (left == 0) throw std::bad_alloc();
  if (left > 0) --left;
  if (veltro::test::g_refused_on_thread.Refuses()) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
// The form that does not throw, which the standard library's temporary buffers use, comes to the same allocation, so
// that the deletes below free what it gave.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
#endif
