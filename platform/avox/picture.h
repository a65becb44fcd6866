#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltro::avox {

// The planes of an I420 picture, which belong to somebody else.
template <class Byte>
struct Planes {
  Byte* y = nullptr;
  Byte* u = nullptr;
  Byte* v = nullptr;
  int y_stride = 0;
  int uv_stride = 0;
  int width = 0;
  int height = 0;
};

using PictureView = Planes<const uint8_t>;

constexpr size_t ChromaBytes(int width, int height) {
  return static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
}

constexpr size_t LumaBytes(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height); }

constexpr size_t I420Bytes(int width, int height) { return LumaBytes(width, height) + 2 * ChromaBytes(width, height); }

template <class Byte>
Planes<Byte> PackedI420(Byte* data, int width, int height) {
  Byte* const u = data + LumaBytes(width, height);
  return {data, u, u + ChromaBytes(width, height), width, (width + 1) / 2, width, height};
}

// A plain copy between pictures of one size.
void ScalePicture(const PictureView& from, const Planes<uint8_t>& to);

// A tightly packed I420 picture, whose memory is kept from one use to the next.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  void Resize(int new_width, int new_height);
  void Assign(const PictureView& from, int new_width, int new_height);
  PictureView view() const { return PackedI420(bytes.data(), width, height); }
};

}  // namespace veltro::avox
