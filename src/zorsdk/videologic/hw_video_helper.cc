#include "zorsdk/videologic/hw_video_helper.h"

#include "keel/plugin.h"
#include "zorsdk/videologic/frame_adapter.h"
#include "zorsdk/videologic/hw_library.h"

namespace veltro {
namespace {

constexpr uint32_t kMinEncodeWidth = 640;
constexpr uint32_t kMinEncodeHeight = 480;
constexpr int32_t kMaxUnfilteredWidth = 480;

constexpr tagHwFilterParam kCaptureFilter{.wDenoise = 99};
constexpr tagHwFilterParam kPostFilter{.fSaturation = 1, .fContrast = 1, .fBrightness = 10, .wDetail = 45};

hw::tagHwSurfaceInfo Surface(tagSIZE size, uint32_t format) {
  const auto width = static_cast<uint16_t>(size.cx);
  const auto height = static_cast<uint16_t>(size.cy);
  return {.wWidth = width, .wHeight = height, .wCropWidth = width, .wCropHeight = height, .dwFormat = format};
}

hw::tagHwProcParam ProcParam(uint32_t flags, const tagHwFilterParam& filter) {
  const auto mode = [&](uint32_t flag) { return (flags & flag) != 0 ? hw::kFilterOn : 0; };
  return {.dwDenoiseMode = mode(kHwPostDenoise),
          .dwColorMode = mode(kHwPostColor),
          .dwDetailMode = mode(kHwPostDetail),
          .wDenoise = filter.wDenoise,
          .fHue = filter.fHue,
          .fSaturation = filter.fSaturation,
          .fContrast = filter.fContrast,
          .fBrightness = filter.fBrightness,
          .wDetail = filter.wDetail};
}

}  // namespace

// Owns the library's processor. The lock keeps the frames of different members apart.
class CIntelHwVideoHelper::Processor {
 public:
  // Null when the library has none to give.
  static std::shared_ptr<Processor> Create(const kl::Plugin& library) {
    const auto create = library.Find<decltype(hw::create_video_processor)>("create_video_processor");
    hw::IVideoProcessor* made = nullptr;
    if (create) create(&made);
    if (!made) return nullptr;
    auto processor = std::make_shared<Processor>(made, library.Find<Release>("release_video_processor"));
    return made->Init(1) != 0 ? processor : nullptr;
  }

  using Release = decltype(hw::release_video_processor);
  Processor(hw::IVideoProcessor* processor, Release* release) : processor_(processor), release_(release) {}
  ~Processor() {
    if (release_) release_(processor_);
  }

  bool Process(const tagVideoFrame& frame, std::span<uint8_t> target, tagSIZE size, const hw::tagHwProcParam& param) {
    const hw::tagHwSurfaceInfo from = Surface(frame.size, hw::kSurfaceNV12);
    const hw::tagHwSurfaceInfo to = Surface(size, hw::kSurfaceRGB24);
    std::lock_guard lock(mutex_);
    return processor_->Process(&from, frame.data.data(), &to, target.data(), &param) != 0;
  }

 private:
  std::mutex mutex_;
  hw::IVideoProcessor* const processor_;
  Release* const release_;
};

void CIntelHwVideoHelper::Init(bool enable) {
  if (!enable) return state_.With([](State& state) { state.settings.enabled = false; });
  State state = Detect();
  state.settings.enabled = true;
  LoadSettings(state.settings);
  state_.Set(std::move(state));
}

// All or nothing: no capability is granted unless every step succeeds.
CIntelHwVideoHelper::State CIntelHwVideoHelper::Detect() const {
  if (environment_.folder.empty()) return {};
  const kl::Plugin library(hw::kLibraryName, environment_.folder);
  if (!library) return {};
  const auto count_cards = library.Find<decltype(hw::query_displaycard_num)>("query_displaycard_num");
  const auto query_version = library.Find<decltype(hw::query_mediasdk_version)>("query_mediasdk_version");
  const auto query_codecs = library.Find<decltype(hw::query_hw_cap_byencdec)>("query_hw_cap_byencdec");
  if (!count_cards || !query_version || !query_codecs) return {};

  uint32_t cards = 0;
  if (count_cards(&cards) != 1 || cards != 1) return {};
  const uint32_t version = query_version();
  if (version >> 16 == 0 || query_codecs() == 0) return {};
  State state{.processor = Processor::Create(library)};
  if (!state.processor) return {};

  state.settings.can_encode = true;
  if ((version & 0xF) >= 1) {  // decoding and the filters came with minor version 1
    state.settings.decode = true;
    state.settings.post_flags = kHwPostProcessor | kHwPostColor | kHwPostDetail | kHwPostDenoise;
  }
  return state;
}

// Tuning files in use have most values under the key "Session", in a section named after the value.
void CIntelHwVideoHelper::LoadSettings(HwVideoSettings& settings) const {
  const auto read = [&]<class T>(const char* section, T& value, const char* key = "Session") {
    value = static_cast<T>(static_cast<uint32_t>(environment_.setting(section, key, static_cast<int32_t>(value))));
  };

  int32_t acceleration = HwVideoSettings::kNotSet;
  read("IntelHwAcc", acceleration);
  if (acceleration != HwVideoSettings::kNotSet) {
    settings.capture_post_process = (acceleration & 2) != 0;
    settings.capture_mode = static_cast<uint32_t>(acceleration) >> 2 & 7;
  }
  settings.capture_filter = kCaptureFilter;

  read("Encoder", settings.forced_encode, "IntelHwEnc");
  read("Decode", settings.decode, "IntelHwDec");
  read("IntelHwPostAcc", settings.post_flags);
  tagHwFilterParam& filter = settings.post_filter = kPostFilter;
  read("denoise", filter.wDenoise);
  read("detai", filter.wDetail);
  read("hue", filter.fHue);
  read("sat", filter.fSaturation);
  read("con", filter.fContrast);
  read("bri", filter.fBrightness);
}

uint32_t CIntelHwVideoHelper::GetHwEncode(uint32_t width, uint32_t height) const {
  if (width < kMinEncodeWidth || height < kMinEncodeHeight) return 0;
  const HwVideoSettings now = settings();
  if (now.forced_encode != HwVideoSettings::kNotSet) return static_cast<uint32_t>(now.forced_encode);
  return now.enabled && now.can_encode;
}

bool CIntelHwVideoHelper::PostProcessFrame(CDoubleBuffer& buffers, tagSIZE wanted, tagVideoFrame& frame) {
  if (frame.format != kFrameNV12) return true;
  const State state = state_.Get();
  if (state.settings.post_flags == 0) return true;
  const tagSIZE size = SizeDiffers(frame.size, wanted) ? wanted : frame.size;
  if (!state.processor || (size != frame.size && !ImageSize{size.cx, size.cy}.InRange())) return false;

  const uint32_t flags = frame.size.cx > kMaxUnfilteredWidth ? state.settings.post_flags : 0;
  const std::span<uint8_t> target = buffers.GetBuffer(kFrameRGB24, size);
  if (!state.processor->Process(frame, target, size, ProcParam(flags, state.settings.post_filter))) return false;
  frame = {target, size, kFrameRGB24};
  return true;
}

}  // namespace veltro
