#include "avox/codec_memory.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace veltro::avox {
namespace {

// Enough for the largest state of the voice processor (an echo canceller at 48 kHz with 60 ms frames takes 670 KiB)
// and for the small pieces that a video codec's making still needs once the system has none.
constexpr size_t kReserveBytes = size_t{1} << 20;
constexpr size_t kAlignment = alignof(std::max_align_t);

// Each piece of the reserve begins with its size. Pieces are handed out in order, and the reserve is whole again once
// every piece has come back: it serves the moment of a failed making, whose state is destroyed at once.
struct alignas(kAlignment) PieceHead {
  size_t size;
};

alignas(kAlignment) unsigned char g_reserve[kReserveBytes];
std::mutex g_reserve_lock;
size_t g_reserve_used = 0;  // guarded by g_reserve_lock
size_t g_pieces_out = 0;    // guarded by g_reserve_lock
thread_local bool t_refused = false;

bool InReserve(const void* memory) {
  const auto* byte = static_cast<const unsigned char*>(memory);
  return byte >= g_reserve && byte < g_reserve + kReserveBytes;
}

PieceHead* HeadOf(void* memory) { return static_cast<PieceHead*>(memory) - 1; }

// Null when the reserve has no room for it either.
void* FromReserve(size_t size) {
  t_refused = true;
  if (size > kReserveBytes) return nullptr;
  const size_t whole = sizeof(PieceHead) + (size + kAlignment - 1) / kAlignment * kAlignment;
  const std::lock_guard hold(g_reserve_lock);
  if (whole > kReserveBytes - g_reserve_used) return nullptr;
  auto* head = new (g_reserve + g_reserve_used) PieceHead{size};
  g_reserve_used += whole;
  ++g_pieces_out;
  return head + 1;
}

void ToReserve() {
  const std::lock_guard hold(g_reserve_lock);
  if (--g_pieces_out == 0) g_reserve_used = 0;
}

}  // namespace

CodecMemoryWatch::CodecMemoryWatch() { t_refused = false; }

bool CodecMemoryWatch::IsShort() const { return t_refused; }

}  // namespace veltro::avox

using veltro::avox::FromReserve;
using veltro::avox::HeadOf;
using veltro::avox::InReserve;

extern "C" {

FILE* veltro_codec_stderr = stderr;

void* veltro_codec_malloc(size_t size) {
  if (void* memory = std::malloc(size)) return memory;
  return FromReserve(size);
}

void* veltro_codec_calloc(size_t count, size_t size) {
  if (void* memory = std::calloc(count, size)) return memory;
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* memory = FromReserve(count * size);
  if (memory) std::memset(memory, 0, count * size);  // a piece given back earlier may have been written
  return memory;
}

void* veltro_codec_realloc(void* memory, size_t size) {
  if (!memory) return veltro_codec_malloc(size);
  if (size == 0) {
    veltro_codec_free(memory);
    return nullptr;
  }
  const bool reserved = InReserve(memory);
  if (!reserved) {
    if (void* moved = std::realloc(memory, size)) return moved;
  }
  void* moved = reserved ? veltro_codec_malloc(size) : FromReserve(size);
  if (!moved) return nullptr;  // the old piece stays the caller's
  std::memcpy(moved, memory, std::min(size, reserved ? HeadOf(memory)->size : malloc_usable_size(memory)));
  veltro_codec_free(memory);
  return moved;
}

void veltro_codec_free(void* memory) {
  if (InReserve(memory)) {
    veltro::avox::ToReserve();
  } else {
    std::free(memory);
  }
}

void* veltro_codec_new(size_t size) {
  if (void* memory = veltro_codec_malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

void* veltro_codec_new_array(size_t size) { return veltro_codec_new(size); }

void veltro_codec_delete(void* memory) noexcept { veltro_codec_free(memory); }

void veltro_codec_delete_array(void* memory) noexcept { veltro_codec_free(memory); }

void veltro_codec_sized_delete(void* memory, size_t) noexcept { veltro_codec_free(memory); }

void veltro_codec_sized_delete_array(void* memory, size_t) noexcept { veltro_codec_free(memory); }

}  // extern "C"
