// The C library's allocations failing, as they do when memory runs out, on the thread that asks for it. It replaces the
// program's malloc, calloc, realloc and free, which the shared libraries that the program loads call too, so include it
// in one file of a test program only. Under the sanitizers, which keep their own, nothing is replaced, and the tests
// that need it skip.
#pragma once

#include <cstdlib>

namespace veltro::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr const char* kWhyNoFailingMalloc = "the sanitizers keep their own malloc";
#else
inline constexpr const char* kWhyNoFailingMalloc = nullptr;
#endif

enum class Refusal { kThatOne, kThatAndEveryLater };

inline thread_local long t_mallocs = 0;       // made or refused, on this thread, since it began
inline thread_local long t_refused_from = 0;  // the count at which refusing begins; none while 0
inline thread_local bool t_refusing_later = false;

// Of the calling thread: the allocation `nth` from now, counting from 1, is refused, and with kThatAndEveryLater each
// one after it too, until EndMallocRefusals.
inline void RefuseMallocs(long nth, Refusal refusal) {
  t_refused_from = t_mallocs + nth;
  t_refusing_later = refusal == Refusal::kThatAndEveryLater;
}
inline void EndMallocRefusals() { t_refused_from = 0; }

// While it lives, RefuseMallocs holds on the calling thread.
struct MallocsFail {
  MallocsFail(long nth, Refusal refusal) { RefuseMallocs(nth, refusal); }
  MallocsFail(const MallocsFail&) = delete;
  ~MallocsFail() { EndMallocRefusals(); }
};

// How many allocations the calling thread has asked for so far, to count those of a step.
inline long MallocsMade() { return t_mallocs; }

inline bool IsMallocRefused() {
  const long count = ++t_mallocs;
  return t_refused_from != 0 && (count == t_refused_from || (t_refusing_later && count > t_refused_from));
}

}  // namespace veltro::test

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void __libc_free(void* memory);

void* malloc(size_t size) noexcept { return veltro::test::IsMallocRefused() ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) noexcept {
  return veltro::test::IsMallocRefused() ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) noexcept {
  return veltro::test::IsMallocRefused() ? nullptr : __libc_realloc(memory, size);
}
void free(void* memory) noexcept { __libc_free(memory); }
}
#endif
