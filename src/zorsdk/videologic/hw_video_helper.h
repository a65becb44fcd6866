#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "keel/sync.h"
#include "os/paths.h"
#include "zorsdk/common/tuning_files.h"
#include "zorsdk/videologic/video_frame.h"

namespace veltro {

class CDoubleBuffer;

struct tagHwFilterParam {
  uint16_t wDenoise = 0;
  float fHue = 0;
  float fSaturation = 0;
  float fContrast = 0;
  float fBrightness = 0;
  uint16_t wDetail = 0;

  bool operator==(const tagHwFilterParam&) const = default;
};

// Post-processing flags. With any of them, NV12 frames go through the hardware.
inline constexpr uint32_t kHwPostColor = 1;
inline constexpr uint32_t kHwPostDetail = 2;
inline constexpr uint32_t kHwPostDenoise = 4;
inline constexpr uint32_t kHwPostProcessor = 8;

// What detection and "EncCfg.ini" have decided.
struct HwVideoSettings {
  static constexpr int32_t kNotSet = -1;

  bool enabled = false;
  bool can_encode = false;
  int32_t forced_encode = kNotSet;
  bool decode = false;
  uint32_t decode_mode = 0;
  uint32_t post_flags = 0;
  tagHwFilterParam post_filter;
  // For the camera.
  bool capture_post_process = false;
  uint32_t capture_mode = 0;
  tagHwFilterParam capture_filter;
};

// Where the helper library and the settings are found.
struct HwVideoEnvironment {
  std::filesystem::path folder = os::ExecutableDirectory();
  std::function<int32_t(const char* section, const char* key, int32_t fallback)> setting = GetEncCfgInt;
};

// Decides what the graphics hardware may do for the camera stream, and post-processes decoded frames on it. Without the
// helper library (hw_library.h) it may do nothing. Any thread; the state is replaced as a whole.
class CIntelHwVideoHelper {
 public:
  explicit CIntelHwVideoHelper(HwVideoEnvironment environment = {}) : environment_(std::move(environment)) {}

  // Enabling looks for the hardware and reads the settings anew.
  void Init(bool enable);
  HwVideoSettings settings() const { return state_.Get().settings; }

  // The value of tagVideoQosParam::uiUseHWAccelerate for an H.264 stream of this size.
  uint32_t GetHwEncode(uint32_t width, uint32_t height) const;

  // While post-processing is on, turns a complete NV12 frame into RGB24 of the wanted size; other frames stay as they
  // are. False when that failed and the frame is to be dropped.
  bool PostProcessFrame(CDoubleBuffer& buffers, tagSIZE wanted, tagVideoFrame& frame);

 private:
  class Processor;
  struct State {
    HwVideoSettings settings;
    std::shared_ptr<Processor> processor;
  };

  State Detect() const;
  void LoadSettings(HwVideoSettings& settings) const;

  const HwVideoEnvironment environment_;
  kl::Guarded<State> state_;
};

}  // namespace veltro
