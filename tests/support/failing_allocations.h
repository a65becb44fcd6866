// Allocations that fail, as they do when memory runs out, on the thread that asks for it. It replaces the program's
// operator new, so include it in one file of a test program only. Under the thread sanitizer, which must keep its own,
// nothing is replaced, and the tests that need it skip.
#pragma once

#include <cstdlib>
#include <new>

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

}  // namespace veltro::test

#if !defined(__SANITIZE_THREAD__)
void* operator new(size_t size) {
  long& left = veltro::test::t_allocations_left;
  if (left == 0) throw std::bad_alloc();
  if (left > 0) --left;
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
