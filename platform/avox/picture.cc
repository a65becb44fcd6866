/*
 * Fills an I420 picture from another, by plain copy where the sizes match and by libyuv's box
 * filter where they differ. Assign sizes the packed buffer first, then has ScalePicture write into
 * its planes.
 */
#include "avox/picture.h"

#include <libyuv/scale.h>

#include <algorithm>

namespace veltro::avox {
namespace {

// libyuv copies each row with a string instruction, which takes half as long again at these lengths.
void CopyPlane(const uint8_t* from, int from_stride, uint8_t* to, int to_stride, int width, int height) {
  // With no padding on either side the rows form one run. LumaBytes is only width times height, so
  // it serves the chroma planes too.
  if (from_stride == width && to_stride == width) return void(std::copy_n(from, LumaBytes(width, height), to));
  for (int row = 0; row < height; ++row) std::copy_n(from + row * from_stride, width, to + row * to_stride);
}

void CopyPicture(const PictureView& from, const Planes<uint8_t>& to) {
  CopyPlane(from.y, from.y_stride, to.y, to.y_stride, to.width, to.height);
  // Chroma sides round up: a 5x3 picture has 3x2 chroma planes.
  CopyPlane(from.u, from.uv_stride, to.u, to.uv_stride, (to.width + 1) / 2, (to.height + 1) / 2);
  CopyPlane(from.v, from.uv_stride, to.v, to.uv_stride, (to.width + 1) / 2, (to.height + 1) / 2);
}

}  // namespace

void ScalePicture(const PictureView& from, const Planes<uint8_t>& to) {
  if (from.width == to.width && from.height == to.height) return CopyPicture(from, to);
  libyuv::I420Scale(from.y, from.y_stride, from.u, from.uv_stride, from.v, from.uv_stride, from.width, from.height,
                    to.y, to.y_stride, to.u, to.uv_stride, to.v, to.uv_stride, to.width, to.height, libyuv::kFilterBox);
}

void Picture::Resize(int new_width, int new_height) {
  width = new_width;
  height = new_height;
  bytes.resize(I420Bytes(width, height));
}

// `from` must not view this picture's own bytes, as Resize may move them before they are read.
void Picture::Assign(const PictureView& from, int new_width, int new_height) {
  Resize(new_width, new_height);
  ScalePicture(from, PackedI420(bytes.data(), width, height));
}

}  // namespace veltro::avox
