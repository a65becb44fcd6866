#pragma once

#include <cstddef>
#include <cstdio>

// Where the codec libraries that use their allocations unchecked get their memory: their archives are linked with the
// standard allocation functions renamed to these (cmake/dependencies.cmake). When the system has no memory, a reserve
// gives the piece (the making's own where it has one, else a small fixed one), so that the library goes on to a whole
// state rather than through a null, and the calling thread is marked, so that the making underway is failed for want
// of memory.
extern "C" {
void* veltro_codec_malloc(size_t size);
void* veltro_codec_calloc(size_t count, size_t size);
void* veltro_codec_realloc(void* memory, size_t size);
void veltro_codec_free(void* memory);
// For operator new and delete, plain and for arrays. New throws std::bad_alloc only when no reserve can give the
// piece either.
void* veltro_codec_new(size_t size);
void* veltro_codec_new_array(size_t size);
void veltro_codec_delete(void* memory) noexcept;
void veltro_codec_delete_array(void* memory) noexcept;
void veltro_codec_sized_delete(void* memory, size_t size) noexcept;
void veltro_codec_sized_delete_array(void* memory, size_t size) noexcept;

// The C library's stderr, for the archives' warnings.
extern FILE* veltro_codec_stderr;
}

namespace veltro::avox {

struct MakingReserve;

// Watches a making by one of those libraries on the calling thread. Not nested.
class CodecMemoryWatch {
 public:
  CodecMemoryWatch();
  // Takes from the system, before the making begins, a reserve of the making's own of `making_bytes`, which its
  // refused pieces then come from: a making that needs more than the fixed reserve holds goes on to a whole state
  // however short memory stays. The reserve goes back to the system once the making is over and its pieces are back.
  explicit CodecMemoryWatch(size_t making_bytes);
  CodecMemoryWatch(const CodecMemoryWatch&) = delete;
  ~CodecMemoryWatch();

  // False when the system had no room for the making's reserve: the making is then not to begin, for want of memory.
  bool HasRoom() const;
  // True once the system has refused one of the library's pieces since the watch began, whether a reserve gave it or
  // not: what was made is then to be destroyed, and its making told as "Cannot allocate memory".
  bool IsShort() const;

 private:
  MakingReserve* making_ = nullptr;
  bool has_room_ = true;
};

}  // namespace veltro::avox
