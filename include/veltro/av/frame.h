#pragma once

#include <cstdint>
#include <string>

namespace veltro::av {

enum ColorFormat : int32_t {
  COLOR_FORMAT_I420 = 0,   // the planes Y, U and V, without padding
  COLOR_FORMAT_RGB24 = 8,  // blue, green and red, top row first, without padding
};

enum VideoSrcType : int32_t {
  VIDEO_SRC_TYPE_CAMERA = 1,
};

struct VideoFrameDesc {
  ColorFormat color_format = COLOR_FORMAT_RGB24;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t engine_value = 0;  // a byte that travels with the picture
  int32_t src_type = VIDEO_SRC_TYPE_CAMERA;
};

// One picture. The data belongs to whoever hands the frame over, and is valid during that call only.
struct VideoFrame {
  std::string identifier;  // whose picture it is; empty for a camera's
  VideoFrameDesc desc;
  uint32_t data_size = 0;
  uint8_t* data = nullptr;
};

struct AudioFrameDesc {
  uint32_t value1 = 0;  // the sample rate
  uint32_t value2 = 0;  // the number of channels
  uint32_t value3 = 0;  // always 0
};

// One block of interleaved 16-bit samples, valid during the callback only.
struct AudioFrame {
  std::string identifier;  // the member who speaks, or else the id of the device
  AudioFrameDesc desc;
  uint32_t data_size = 0;  // in bytes
  uint8_t* data = nullptr;
};

using AudioFrameCallback = void (*)(AudioFrame* frame, void* custom_data);
using VideoFrameCallback = void (*)(VideoFrame* frame, void* custom_data);

}  // namespace veltro::av
