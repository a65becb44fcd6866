// What the optional helper library for graphics hardware exports. It is looked for beside the host's executable.
#pragma once

#include <cstdint>

namespace veltro::hw {

inline constexpr char kLibraryName[] = "libIntelUtil.so";

inline constexpr uint32_t kSurfaceNV12 = 0;
inline constexpr uint32_t kSurfaceRGB24 = 1;

struct tagHwSurfaceInfo {
  uint16_t wWidth = 0;
  uint16_t wHeight = 0;
  uint16_t wCropX = 0;
  uint16_t wCropY = 0;
  uint16_t wCropWidth = 0;
  uint16_t wCropHeight = 0;
  uint32_t dwFormat = 0;
  double dReserved = 10.0;
  uint16_t wReserved = 0;
};
static_assert(sizeof(tagHwSurfaceInfo) == 32);

inline constexpr uint32_t kFilterOn = 7;  // a mode; 0 is off

struct tagHwProcParam {
  uint32_t dwDenoiseMode = 0;
  uint32_t dwReserved1 = 0;
  uint32_t dwColorMode = 0;
  uint32_t dwDetailMode = 0;
  uint32_t dwReserved2 = 0;
  uint16_t wDenoise = 0;
  uint16_t wReserved3 = 0;
  float fHue = 0;
  float fSaturation = 0;
  float fContrast = 0;
  float fBrightness = 0;
  uint16_t wDetail = 0;
  uint16_t wReserved4 = 2;
};
static_assert(sizeof(tagHwProcParam) == 44);

// Both operations answer non-zero for success. One call at a time.
class IVideoProcessor {
 public:
  virtual uint32_t Init(uint32_t mode) = 0;
  virtual uint32_t Process(const tagHwSurfaceInfo* source, const uint8_t* source_data, const tagHwSurfaceInfo* target,
                           uint8_t* target_data, const tagHwProcParam* param) = 0;

 protected:
  ~IVideoProcessor() = default;
};

extern "C" {
uint32_t query_displaycard_num(uint32_t* count);  // 1 for success
uint32_t query_mediasdk_version();                // major << 16 | minor
uint32_t query_hw_cap_byencdec();                 // 0: the hardware neither encodes nor decodes
void create_video_processor(IVideoProcessor** processor);
void release_video_processor(IVideoProcessor* processor);
}

}  // namespace veltro::hw
