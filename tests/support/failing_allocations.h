// Allocations that fail, as they do when memory runs out, on the thread that asks for it. It replaces the program's
// operator new, so include it in one file of a test program only.
#pragma once

#include <cstdlib>
#include <new>

namespace veltro::test {

inline thread_local long t_allocations_left = -1;  // none fail while negative

// While it lives, each allocation on the calling thread after the next `allowed` fails.
struct AllocationsFailAfter {
  explicit AllocationsFailAfter(long allowed) { t_allocations_left = allowed; }
  AllocationsFailAfter(const AllocationsFailAfter&) = delete;
  ~AllocationsFailAfter() { t_allocations_left = -1; }
};

}  // namespace veltro::test

void* operator new(size_t size) {
  long& left = veltro::test::t_allocations_left;
  if (left == 0) throw std::bad_alloc();
  if (left > 0) --left;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
