#pragma once

#include <cstdint>

namespace veltro {

// Conversions between tightly packed frames, top row first. RGB24 is B, G, R in memory, and RGB32 adds an unused byte.
// The chroma of an odd size is rounded up, so an I420 frame takes w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2) bytes.
using FrameConverter = void (*)(const uint8_t* src, uint8_t* dst, int width, int height);

void YV12_I420(const uint8_t* src, uint8_t* dst, int width, int height);
void YUY2_I420(const uint8_t* src, uint8_t* dst, int width, int height);
void UYVY_I420(const uint8_t* src, uint8_t* dst, int width, int height);
void YUYV_I420(const uint8_t* src, uint8_t* dst, int width, int height);
void NV12_I420(const uint8_t* src, uint8_t* dst, int width, int height);
void RGB24_I420(const uint8_t* src, uint8_t* dst, int width, int height);
void RGB32_I420(const uint8_t* src, uint8_t* dst, int width, int height);
void I420_RGB24(const uint8_t* src, uint8_t* dst, int width, int height);
void RGB32_RGB24(const uint8_t* src, uint8_t* dst, int width, int height);

}  // namespace veltro
