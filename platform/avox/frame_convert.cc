/*
 * Each conversion works out planes and strides from width and height alone, then leaves the pixels
 * to a single libyuv call, or to avox::ScalePicture where only the chroma order differs. No buffer
 * length is passed in, so the caller must size both buffers for their formats beforehand. Nothing
 * is kept between calls.
 */
#include "avox/frame_convert.h"

#include <libyuv.h>

#include <utility>

#include "avox/picture.h"

namespace veltro {
namespace {

using avox::PackedI420;

// `convert` is one of libyuv's conversions from a single plane to I420.
void FromPacked(decltype(libyuv::YUY2ToI420) convert, const uint8_t* src, int stride, uint8_t* dst, int width,
                int height) {
  const auto to = PackedI420(dst, width, height);
  convert(src, stride, to.y, to.y_stride, to.u, to.uv_stride, to.v, to.uv_stride, width, height);
}

// Two pixels share four bytes.
int Stride422(int width) { return (width + 1) / 2 * 4; }

}  // namespace

void YV12_I420(const uint8_t* src, uint8_t* dst, int width, int height) {
  auto from = PackedI420(src, width, height);
  // YV12 stores V before U, so the pointer named u lands on V until the two are exchanged.
  std::swap(from.u, from.v);
  avox::ScalePicture(from, PackedI420(dst, width, height));
}

void YUY2_I420(const uint8_t* src, uint8_t* dst, int width, int height) {
  // An odd width still takes a whole last pair: 5 pixels make (5 + 1) / 2 * 4 = 12 bytes a row.
  FromPacked(libyuv::YUY2ToI420, src, Stride422(width), dst, width, height);
}

void UYVY_I420(const uint8_t* src, uint8_t* dst, int width, int height) {
  FromPacked(libyuv::UYVYToI420, src, Stride422(width), dst, width, height);
}

// Two names for one byte order: Y, U, Y, V.
void YUYV_I420(const uint8_t* src, uint8_t* dst, int width, int height) { YUY2_I420(src, dst, width, height); }

void NV12_I420(const uint8_t* src, uint8_t* dst, int width, int height) {
  const auto from = PackedI420(src, width, height);  // the interleaved plane starts where U would
  const auto to = PackedI420(dst, width, height);
  // A chroma row holds a U and a V for each column, hence twice the I420 stride: 6 bytes at width
  // 5, not 3.
  libyuv::NV12ToI420(from.y, from.y_stride, from.u, 2 * from.uv_stride, to.y, to.y_stride, to.u, to.uv_stride, to.v,
                     to.uv_stride, width, height);
}

void RGB24_I420(const uint8_t* src, uint8_t* dst, int width, int height) {
  FromPacked(libyuv::RGB24ToI420, src, width * 3, dst, width, height);
}

void RGB32_I420(const uint8_t* src, uint8_t* dst, int width, int height) {
  // libyuv names ARGB after a little-endian word, so in memory it is B, G, R, A, as RGB32 is here.
  FromPacked(libyuv::ARGBToI420, src, width * 4, dst, width, height);
}

void I420_RGB24(const uint8_t* src, uint8_t* dst, int width, int height) {
  const auto from = PackedI420(src, width, height);
  libyuv::I420ToRGB24(from.y, from.y_stride, from.u, from.uv_stride, from.v, from.uv_stride, dst, width * 3, width,
                      height);
}

void RGB32_RGB24(const uint8_t* src, uint8_t* dst, int width, int height) {
  libyuv::ARGBToRGB24(src, width * 4, dst, width * 3, width, height);
}

}  // namespace veltro
