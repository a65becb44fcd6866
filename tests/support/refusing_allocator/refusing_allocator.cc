// Preloaded into a program (LD_PRELOAD), it refuses one allocation, or counts them:
//   VELTRO_REFUSE_THREAD=NAME VELTRO_REFUSE_NTH=N  the Nth allocation made on a thread named NAME fails, once in the
//   run:
//       malloc and its kin answer null with errno ENOMEM, operator new throws std::bad_alloc, its nothrow forms answer
//       null. A line on stderr says so.
//   VELTRO_COUNT_ALLOCATIONS=1  at exit, a line on stderr for each thread name: how many threads had it, the most
//       allocations that one of them made under it, and all of theirs.
// Everything forwards to the C library's allocator by the names that it exports for this, since looking up the next
// definition would itself allocate. Nothing here allocates or takes a lock, for the C library calls it from inside.
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/support/nth_allocation.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* memory);
}

namespace {

using veltro::test::NthAllocation;

NthAllocation g_refusal;
long g_nth = 0;
bool g_counting = false;

// Counting: each thread has a slot for each name it has had; no more threads are counted once they are all taken.
struct Slot {
  std::atomic<bool> named{false};
  char name[NthAllocation::kNameSize];
  std::atomic<long> count{0};
};
constexpr int kSlots = 4096;
Slot g_slots[kSlots];
std::atomic<int> g_slots_taken{0};
thread_local Slot* t_slot __attribute__((tls_model("initial-exec"))) = nullptr;

void Count() {
  char name[NthAllocation::kNameSize];
  NthAllocation::ThreadName(name);
  Slot* slot = t_slot;
  if (!slot || std::memcmp(slot->name, name, sizeof name) != 0) {
    const int taken = g_slots_taken.fetch_add(1, std::memory_order_relaxed);
    if (taken >= kSlots) return;
    slot = t_slot = &g_slots[taken];
    std::memcpy(slot->name, name, sizeof name);
    slot->named.store(true, std::memory_order_release);
  }
  slot->count.fetch_add(1, std::memory_order_relaxed);
}

// Lines are made in a buffer of the stack and written at once.
class Line {
 public:
  Line& operator<<(const char* text) {
    while (*text && length_ < sizeof text_ - 1) text_[length_++] = *text++;
    return *this;
  }
  Line& operator<<(long number) {
    char digits[24];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + number % 10);
    while ((number /= 10) > 0);
    while (n > 0 && length_ < sizeof text_ - 1) text_[length_++] = digits[--n];
    return *this;
  }
  ~Line() {
    text_[length_++] = '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text_, length_);
  }

 private:
  char text_[128];
  size_t length_ = 0;
};

long Number(const char* text) {
  long number = 0;
  for (; text && *text >= '0' && *text <= '9'; ++text) number = number * 10 + (*text - '0');
  return text && !*text ? number : 0;
}

// Early, so that the program's own allocations are counted from its first threads on. Allocations before it are of
// the main thread alone, and are not counted.
__attribute__((constructor(101))) void Start() {
  const char* name = std::getenv("VELTRO_REFUSE_THREAD");
  g_nth = Number(std::getenv("VELTRO_REFUSE_NTH"));
  if (name && *name && g_nth > 0) g_refusal.Arm(name, g_nth);
  const char* counting = std::getenv("VELTRO_COUNT_ALLOCATIONS");
  g_counting = counting && *counting && std::strcmp(counting, "0") != 0;
}

__attribute__((destructor)) void End() {
  if (!g_counting) return;
  g_counting = false;
  const int taken = std::min(g_slots_taken.load(), kSlots);
  for (int i = 0; i < taken; ++i) {
    if (!g_slots[i].named.load(std::memory_order_acquire)) continue;
    const char* name = g_slots[i].name;
    bool first = true;
    long threads = 0, most = 0, all = 0;
    for (int j = 0; j < taken && first; ++j) {
      if (!g_slots[j].named.load(std::memory_order_acquire) || std::strcmp(g_slots[j].name, name) != 0) continue;
      if (j < i) first = false;
      const long count = g_slots[j].count.load(std::memory_order_relaxed);
      ++threads;
      most = std::max(most, count);
      all += count;
    }
    if (first) Line() << "allocations on " << name << ": threads " << threads << ", most " << most << ", all " << all;
  }
}

// Whether the allocation being made is the one to refuse; it then says so, and sets errno as malloc does.
bool Refuses() {
  if (g_counting) Count();
  if (!g_refusal.Refuses()) return false;
  char name[NthAllocation::kNameSize];
  NthAllocation::ThreadName(name);
  Line() << "refusing_allocator: refused allocation " << g_nth << " on " << name;
  errno = ENOMEM;
  return true;
}

void* Aligned(size_t alignment, size_t size) { return Refuses() ? nullptr : __libc_memalign(alignment, size); }

template <class Allocate>
void* New(Allocate allocate) {
  if (Refuses()) throw std::bad_alloc();
  for (;;) {
    if (void* memory = allocate()) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* NewNoThrow(size_t size) noexcept { return Refuses() ? nullptr : __libc_malloc(size ? size : 1); }
void* NewAlignedNoThrow(size_t size, std::align_val_t alignment) noexcept {
  return Aligned(static_cast<size_t>(alignment), size ? size : 1);
}

}  // namespace

#pragma GCC visibility push(default)

extern "C" {

void* malloc(size_t size) { return Refuses() ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return Refuses() ? nullptr : __libc_calloc(count, size); }
// What realloc frees without making anything is no allocation.
void* realloc(void* memory, size_t size) {
  return (memory && !size) || !Refuses() ? __libc_realloc(memory, size) : nullptr;
}
void* reallocarray(void* memory, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(memory, bytes);
}
void free(void* memory) { __libc_free(memory); }
void* memalign(size_t alignment, size_t size) { return Aligned(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) { return Aligned(alignment, size); }
int posix_memalign(void** memory, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
  const int saved = errno;
  void* made = Aligned(alignment, size);
  if (!made) return ENOMEM;
  errno = saved;
  *memory = made;
  return 0;
}
void* valloc(size_t size) { return Refuses() ? nullptr : __libc_valloc(size); }
void* pvalloc(size_t size) { return Refuses() ? nullptr : __libc_pvalloc(size); }

}  // extern "C"

void* operator new(size_t size) {
  return New([size] { return __libc_malloc(size ? size : 1); });
}
void* operator new[](size_t size) {
  return New([size] { return __libc_malloc(size ? size : 1); });
}
void* operator new(size_t size, std::align_val_t alignment) {
  return New([=] { return __libc_memalign(static_cast<size_t>(alignment), size ? size : 1); });
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return New([=] { return __libc_memalign(static_cast<size_t>(alignment), size ? size : 1); });
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewNoThrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewNoThrow(size); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAlignedNoThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAlignedNoThrow(size, alignment);
}

void operator delete(void* memory) noexcept { __libc_free(memory); }
void operator delete[](void* memory) noexcept { __libc_free(memory); }
void operator delete(void* memory, size_t) noexcept { __libc_free(memory); }
void operator delete[](void* memory, size_t) noexcept { __libc_free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { __libc_free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { __libc_free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { __libc_free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { __libc_free(memory); }
void operator delete(void* memory, size_t, std::align_val_t) noexcept { __libc_free(memory); }
void operator delete[](void* memory, size_t, std::align_val_t) noexcept { __libc_free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(memory); }

#pragma GCC visibility pop
