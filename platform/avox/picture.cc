#include "avox/picture.h"

#include <libyuv/scale.h>

namespace veltro::avox {

void ScalePicture(const PictureView& from, const Planes<uint8_t>& to) {
  libyuv::I420Scale(from.y, from.y_stride, from.u, from.uv_stride, from.v, from.uv_stride, from.width, from.height,
                    to.y, to.y_stride, to.u, to.uv_stride, to.v, to.uv_stride, to.width, to.height, libyuv::kFilterBox);
}

void Picture::Resize(int new_width, int new_height) {
  width = new_width;
  height = new_height;
  bytes.resize(I420Bytes(width, height));
}

void Picture::Assign(const PictureView& from, int new_width, int new_height) {
  Resize(new_width, new_height);
  ScalePicture(from, PackedI420(bytes.data(), width, height));
}

}  // namespace veltro::avox
