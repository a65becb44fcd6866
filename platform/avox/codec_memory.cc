#include "avox/codec_memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

namespace veltro::avox {
namespace {

// For the single pieces that the system refuses where no making has a reserve of its own, or where that one has no
// room left: the voice processor's states (an echo canceller at 48 kHz with 60 ms frames takes 670 KiB), and the pieces
// that a live codec takes while it encodes or decodes. Those are not watched: the codec goes on with such a piece,
// which holds its part of the reserve, and keeps the reserve from being whole again, until the codec gives it back,
// for its buffers when that codec is destroyed.
constexpr size_t kReserveBytes = size_t{1} << 20;
constexpr size_t kAlignment = alignof(std::max_align_t);

// Each piece of a reserve begins with its size. Pieces are handed out in order, and a reserve is whole again once
// every piece has come back: it serves the moment of a failed making, whose state is destroyed at once.
struct alignas(kAlignment) PieceHead {
  size_t size;
};

struct Reserve {
  unsigned char* begin = nullptr;
  size_t size = 0;
  size_t used = 0;
  size_t pieces_out = 0;

  bool Holds(const void* memory) const {
    const auto* byte = static_cast<const unsigned char*>(memory);
    return byte >= begin && byte < begin + size;
  }

  // Null when it has no room for the piece.
  void* Take(size_t piece) {
    if (piece > size) return nullptr;
    const size_t whole = sizeof(PieceHead) + (piece + kAlignment - 1) / kAlignment * kAlignment;
    if (whole > size - used) return nullptr;
    auto* head = new (begin + used) PieceHead{piece};
    used += whole;
    ++pieces_out;
    return head + 1;
  }

  // True once every piece is back.
  bool GiveBack() {
    if (--pieces_out != 0) return false;
    used = 0;
    return true;
  }
};

alignas(kAlignment) unsigned char g_fixed_bytes[kReserveBytes];
std::mutex g_reserve_lock;
Reserve g_fixed{g_fixed_bytes, kReserveBytes};  // guarded by g_reserve_lock
thread_local bool t_refused = false;

PieceHead* HeadOf(void* memory) { return static_cast<PieceHead*>(memory) - 1; }

}  // namespace

// At the start of the block that the system gave for it; its pieces follow.
struct alignas(kAlignment) MakingReserve {
  Reserve pieces;
  MakingReserve* next = nullptr;
  bool making_over = false;
};

namespace {

// The making reserves not yet back with the system, guarded by g_reserve_lock, and how many, which a piece's return
// reads first so that it takes no lock while there are none.
MakingReserve* g_makings = nullptr;
std::atomic<size_t> g_making_count = 0;
thread_local MakingReserve* t_making = nullptr;

void Link(MakingReserve* making) {
  making->next = g_makings;
  g_makings = making;
  g_making_count.fetch_add(1, std::memory_order_release);
}

void Unlink(MakingReserve* making) {
  auto** link = &g_makings;
  while (*link != making) link = &(*link)->next;
  *link = making->next;
  g_making_count.fetch_sub(1, std::memory_order_release);
}

// The reserve that the piece is of, or null. Under g_reserve_lock.
Reserve* ReserveOf(const void* memory, MakingReserve** making = nullptr) {
  if (g_fixed.Holds(memory)) return &g_fixed;
  for (auto* each = g_makings; each; each = each->next) {
    if (each->pieces.Holds(memory)) {
      if (making) *making = each;
      return &each->pieces;
    }
  }
  return nullptr;
}

bool MayBeReserved(const void* memory) {
  return g_fixed.Holds(memory) || g_making_count.load(std::memory_order_acquire) != 0;
}

// Null when no reserve has room for it either.
void* FromReserve(size_t size) {
  t_refused = true;
  const std::lock_guard hold(g_reserve_lock);
  if (t_making) {
    if (void* piece = t_making->pieces.Take(size)) return piece;
  }
  return g_fixed.Take(size);
}

// The size of a reserve's piece, or nullopt for one of the system's.
std::optional<size_t> ReservedSize(void* memory) {
  if (!MayBeReserved(memory)) return std::nullopt;
  const std::lock_guard hold(g_reserve_lock);
  if (!ReserveOf(memory)) return std::nullopt;
  return HeadOf(memory)->size;
}

// False for one of the system's pieces.
bool ToReserve(void* memory) {
  if (!MayBeReserved(memory)) return false;
  MakingReserve* making = nullptr;
  {
    const std::lock_guard hold(g_reserve_lock);
    Reserve* reserve = ReserveOf(memory, &making);
    if (!reserve) return false;
    if (!reserve->GiveBack() || !making || !making->making_over) return true;
    Unlink(making);
  }
  making->~MakingReserve();
  std::free(making);
  return true;
}

}  // namespace

CodecMemoryWatch::CodecMemoryWatch() { t_refused = false; }

CodecMemoryWatch::CodecMemoryWatch(size_t making_bytes) : CodecMemoryWatch() {
  if (making_bytes > SIZE_MAX - sizeof(MakingReserve)) {
    has_room_ = false;
    return;
  }
  void* block = std::malloc(sizeof(MakingReserve) + making_bytes);
  if (!block) {
    has_room_ = false;
    return;
  }
  making_ = new (block) MakingReserve{{static_cast<unsigned char*>(block) + sizeof(MakingReserve), making_bytes}};
  const std::lock_guard hold(g_reserve_lock);
  Link(making_);
  t_making = making_;
}

CodecMemoryWatch::~CodecMemoryWatch() {
  if (!making_) return;
  {
    const std::lock_guard hold(g_reserve_lock);
    t_making = nullptr;
    making_->making_over = true;
    if (making_->pieces.pieces_out != 0) return;  // the last piece back gives the block back
    Unlink(making_);
  }
  making_->~MakingReserve();
  std::free(making_);
}

bool CodecMemoryWatch::HasRoom() const { return has_room_; }

bool CodecMemoryWatch::IsShort() const { return t_refused; }

}  // namespace veltro::avox

using veltro::avox::FromReserve;
using veltro::avox::ReservedSize;
using veltro::avox::ToReserve;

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
  const std::optional<size_t> reserved = ReservedSize(memory);
  if (!reserved) {
    if (void* moved = std::realloc(memory, size)) return moved;
  }
  void* moved = reserved ? veltro_codec_malloc(size) : FromReserve(size);
  if (!moved) return nullptr;  // the old piece stays the caller's
  std::memcpy(moved, memory, std::min(size, reserved ? *reserved : malloc_usable_size(memory)));
  veltro_codec_free(memory);
  return moved;
}

void veltro_codec_free(void* memory) {
  if (!ToReserve(memory)) std::free(memory);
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
