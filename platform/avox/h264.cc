#include <wels/codec_api.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <numeric>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "avox/c_handle.h"
#include "avox/codec_memory.h"
#include "avox/h264_check.h"
#include "avox/video_codec.h"

namespace veltro::avox {
namespace {

// The library's own words on what its initialisation returned, as its header gives them.
constexpr std::pair<long, const char*> kInitErrors[] = {
    {cmInitParaError, "parameters are invalid"},
    {cmMallocMemeError, "malloc a memory error"},
    {cmInitExpected, "initial action is expected"},
};

// Each is empty for success. The library's creation gives no words, only 0 or another number.
std::string CreationFailure(long result) {
  return result == 0 ? "" : "its creation returned " + std::to_string(result);
}

std::string InitFailure(long result) {
  if (result == cmResultSuccess) return {};
  for (const auto& [known, words] : kInitErrors) {
    if (known == result) return words;
  }
  return "its initialisation returned " + std::to_string(result);
}

// What a making takes, with room to spare: twice the bytes of the pieces that the library asked for in one here.
// An encoder's grows with its picture, in macroblocks of 16x16: for a camera about 0.4 MB and 14 bytes a pixel
// (1.45 MB at 320x240, 12.4 MB at 1280x720), for screen content about 2 MB and 24 bytes a pixel (3.7 MB at 320x240).
// A decoder's, 3.9 MB, does not: it takes what a picture needs when it decodes the first.
struct MakingBytes {
  size_t fixed;
  size_t per_pixel;
};
constexpr MakingBytes kCameraEncoderMaking{size_t{1} << 20, 28};
constexpr MakingBytes kScreenEncoderMaking{size_t{4} << 20, 48};
constexpr size_t kDecoderMakingBytes = size_t{8} << 20;
constexpr size_t kMacroblock = 16;

// Saturates, so that a size past any memory is refused as such.
size_t EncoderMakingBytes(const VideoEncoderConfig& config) {
  const MakingBytes& making = config.screen ? kScreenEncoderMaking : kCameraEncoderMaking;
  const auto padded = [](int side) {
    return (static_cast<size_t>(std::max(side, 0)) + kMacroblock - 1) / kMacroblock * kMacroblock;
  };
  const size_t width = padded(config.width);
  const size_t height = padded(config.height);
  if (height != 0 && width > (SIZE_MAX - making.fixed) / making.per_pixel / height) return SIZE_MAX;
  return making.fixed + width * height * making.per_pixel;
}

// The codec, or null with the library's words on why it could not be made. The library tells a want of memory as
// invalid parameters, and its own undoing of a making that ran short dies where it met a null. So the making has a
// reserve of its own, of what it takes, which the system gives before it begins (else the library is not called at
// all); a piece that the system then refuses comes from that reserve, and the whole codec is destroyed.
template <class Codec, class... Settings>
std::unique_ptr<Codec> Made(size_t making_bytes, std::string* error, const Settings&... settings) {
  std::string failure;
  bool short_of_memory = true;
  {
    const CodecMemoryWatch watch(making_bytes);
    if (watch.HasRoom()) {
      auto codec = std::make_unique<Codec>();  // on failure, destroyed before the watch ends, giving back its pieces
      failure = codec->Init(settings...);
      short_of_memory = watch.IsShort();
      if (failure.empty() && !short_of_memory) return codec;
    }
  }
  if (short_of_memory) failure = std::generic_category().message(ENOMEM);
  if (error) *error = std::move(failure);
  return nullptr;
}

// The library would otherwise write to the host's standard error.
template <class Codec, class Option>
void Silence(Codec& codec, Option trace_level) {
  int level = WELS_LOG_QUIET;
  codec.SetOption(trace_level, &level);
}

class Encoder final : public VideoEncoder {
 public:
  std::string Init(const VideoEncoderConfig& config) {
    ISVCEncoder* created = nullptr;
    if (std::string failure = CreationFailure(WelsCreateSVCEncoder(&created)); !failure.empty()) return failure;
    encoder_.reset(created);
    Silence(*encoder_, ENCODER_OPTION_TRACE_LEVEL);

    SEncParamExt settings;
    encoder_->GetDefaultParams(&settings);
    settings.iUsageType = config.screen ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME;
    settings.iRCMode = RC_BITRATE_MODE;
    settings.iMinQp = std::max(config.min_qp, 1);  // with a 0 the library ignores both bounds
    settings.iMaxQp = std::max(config.max_qp, 1);
    settings.iNumRefFrame = 1;
    settings.uiIntraPeriod = 0;
    settings.iMultipleThreadIdc = 1;
    settings.bEnableFrameSkip = false;
    settings.bEnableSceneChangeDetect = false;
    settings.eSpsPpsIdStrategy = CONSTANT_ID;
    SSpatialLayerConfig& layer = settings.sSpatialLayers[0];
    layer.uiProfileIdc = PRO_BASELINE;
    layer.iVideoWidth = settings.iPicWidth = config.width;
    layer.iVideoHeight = settings.iPicHeight = config.height;
    layer.fFrameRate = settings.fMaxFrameRate = static_cast<float>(config.fps);
    layer.iSpatialBitrate = settings.iTargetBitrate = config.kbps * 1000;
    settings_ = settings;
    return InitFailure(encoder_->InitializeExt(&settings));
  }

  bool SetRate(int fps, int kbps) override {
    SSpatialLayerConfig& layer = settings_.sSpatialLayers[0];
    layer.fFrameRate = settings_.fMaxFrameRate = static_cast<float>(fps);
    layer.iSpatialBitrate = settings_.iTargetBitrate = kbps * 1000;
    return encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &settings_) == cmResultSuccess;
  }

  std::optional<EncodedFrame> Encode(const PictureView& picture, bool key) override {
    const SSourcePicture source{
        .iColorFormat = videoFormatI420,
        .iStride = {picture.y_stride, picture.uv_stride, picture.uv_stride},
        .pData = {const_cast<uint8_t*>(picture.y), const_cast<uint8_t*>(picture.u), const_cast<uint8_t*>(picture.v)},
        .iPicWidth = picture.width,
        .iPicHeight = picture.height,
        .uiTimeStamp = static_cast<long long>(elapsed_ms_)};
    elapsed_ms_ += 1000.0 / settings_.fMaxFrameRate;
    if (key) encoder_->ForceIntraFrame(true);
    SFrameBSInfo info{};
    if (encoder_->EncodeFrame(&source, &info) != cmResultSuccess) return std::nullopt;

    frame_.clear();
    for (const SLayerBSInfo& layer : std::span(info.sLayerInfo, static_cast<size_t>(info.iLayerNum))) {
      const int size = std::accumulate(layer.pNalLengthInByte, layer.pNalLengthInByte + layer.iNalCount, 0);
      frame_.insert(frame_.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    return EncodedFrame{frame_, info.eFrameType == videoFrameTypeIDR};
  }

 private:
  CHandle<ISVCEncoder, WelsDestroySVCEncoder> encoder_;
  SEncParamExt settings_{};
  double elapsed_ms_ = 0;
  std::vector<uint8_t> frame_;
};

class Decoder final : public VideoDecoder {
 public:
  std::string Init() {
    ISVCDecoder* created = nullptr;
    if (std::string failure = CreationFailure(WelsCreateDecoder(&created)); !failure.empty()) return failure;
    decoder_.reset(created);
    Silence(*decoder_, DECODER_OPTION_TRACE_LEVEL);
    SDecodingParam settings{};
    settings.eEcActiveIdc = ERROR_CON_DISABLE;
    settings.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    return InitFailure(decoder_->Initialize(&settings));
  }

  std::optional<PictureView> Decode(std::span<const uint8_t> frame) override {
    if (!IsAcceptableH264(frame)) return std::nullopt;
    std::array<uint8_t*, 3> planes{};
    SBufferInfo info{};
    const DECODING_STATE state =
        decoder_->DecodeFrameNoDelay(frame.data(), static_cast<int>(frame.size()), planes.data(), &info);
    const SSysMEMBuffer& layout = info.UsrData.sSystemBuffer;
    if (state != dsErrorFree || info.iBufferStatus != 1 || layout.iWidth <= 0 || layout.iHeight <= 0) {
      return std::nullopt;
    }
    return PictureView{planes[0],         planes[1],     planes[2],     layout.iStride[0],
                       layout.iStride[1], layout.iWidth, layout.iHeight};
  }

 private:
  CHandle<ISVCDecoder, WelsDestroyDecoder> decoder_;
};

}  // namespace

std::unique_ptr<VideoEncoder> MakeH264Encoder(const VideoEncoderConfig& config, std::string* error) {
  return Made<Encoder>(EncoderMakingBytes(config), error, config);
}

std::unique_ptr<VideoDecoder> MakeH264Decoder(std::string* error) { return Made<Decoder>(kDecoderMakingBytes, error); }

}  // namespace veltro::avox
