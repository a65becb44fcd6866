#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <string>

#include "avox/video_codec.h"

namespace veltro::avox {
namespace {

constexpr int kTicksPerSecond = 90000;
constexpr int kSpeed = -6;                  // negative: fixed, where a positive one would follow the machine's load
constexpr unsigned kKeyFramePercent = 600;  // of an average frame, at most

unsigned Quantizer(int qp) { return static_cast<unsigned>(std::max(qp * 63 / kMaxQp, 2)); }

// libvpx's state, which must not move.
struct Context {
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { vpx_codec_destroy(&codec); }

  vpx_codec_ctx_t codec{};
};

// The codec, or null with the library's words on why it could not be made.
template <class Codec, class... Settings>
std::unique_ptr<Codec> Made(std::string* error, const Settings&... settings) {
  auto codec = std::make_unique<Codec>();
  const vpx_codec_err_t result = codec->Init(settings...);
  if (result == VPX_CODEC_OK) return codec;
  if (error) *error = vpx_codec_err_to_string(result);
  return nullptr;
}

class Encoder final : public VideoEncoder {
 public:
  vpx_codec_err_t Init(const VideoEncoderConfig& config) {
    vpx_codec_err_t result = vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &settings_, 0);
    if (result != VPX_CODEC_OK) return result;
    settings_.g_w = static_cast<unsigned>(config.width);
    settings_.g_h = static_cast<unsigned>(config.height);
    settings_.g_timebase = {1, kTicksPerSecond};
    settings_.g_threads = 1;
    settings_.g_lag_in_frames = 0;
    settings_.kf_mode = VPX_KF_DISABLED;
    settings_.rc_end_usage = VPX_CBR;
    settings_.rc_target_bitrate = static_cast<unsigned>(config.kbps);
    settings_.rc_min_quantizer = Quantizer(config.min_qp);
    settings_.rc_max_quantizer = Quantizer(config.max_qp);
    settings_.rc_dropframe_thresh = 0;
    settings_.rc_undershoot_pct = 100;
    settings_.rc_overshoot_pct = 15;
    settings_.rc_buf_initial_sz = 500;
    settings_.rc_buf_optimal_sz = 600;
    settings_.rc_buf_sz = 1000;
    frame_ticks_ = kTicksPerSecond / config.fps;

    vpx_codec_ctx_t* const codec = &context_.codec;
    result = vpx_codec_enc_init(codec, vpx_codec_vp8_cx(), &settings_, 0);
    if (result != VPX_CODEC_OK) return result;
    vpx_codec_control(codec, VP8E_SET_CPUUSED, kSpeed);
    vpx_codec_control(codec, VP8E_SET_MAX_INTRA_BITRATE_PCT, kKeyFramePercent);
    vpx_codec_control(codec, VP8E_SET_STATIC_THRESHOLD, 1u);
    vpx_codec_control(codec, VP8E_SET_SCREEN_CONTENT_MODE, config.screen ? 1u : 0u);
    return VPX_CODEC_OK;
  }

  bool SetRate(int fps, int kbps) override {
    frame_ticks_ = kTicksPerSecond / fps;
    settings_.rc_target_bitrate = static_cast<unsigned>(kbps);
    return vpx_codec_enc_config_set(&context_.codec, &settings_) == VPX_CODEC_OK;
  }

  std::optional<EncodedFrame> Encode(const PictureView& picture, bool key) override {
    vpx_image_t image;
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, settings_.g_w, settings_.g_h, 1, const_cast<uint8_t*>(picture.y));
    image.planes[VPX_PLANE_U] = const_cast<uint8_t*>(picture.u);
    image.planes[VPX_PLANE_V] = const_cast<uint8_t*>(picture.v);
    image.stride[VPX_PLANE_Y] = picture.y_stride;
    image.stride[VPX_PLANE_U] = image.stride[VPX_PLANE_V] = picture.uv_stride;

    const vpx_codec_err_t result =
        vpx_codec_encode(&context_.codec, &image, ticks_, static_cast<unsigned long>(frame_ticks_),
                         key ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME);
    ticks_ += frame_ticks_;
    if (result != VPX_CODEC_OK) return std::nullopt;

    vpx_codec_iter_t position = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&context_.codec, &position)) {
      if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      const auto& frame = packet->data.frame;
      return EncodedFrame{{static_cast<const uint8_t*>(frame.buf), frame.sz}, (frame.flags & VPX_FRAME_IS_KEY) != 0};
    }
    return EncodedFrame{};
  }

 private:
  vpx_codec_enc_cfg_t settings_{};
  Context context_;
  vpx_codec_pts_t ticks_ = 0;
  vpx_codec_pts_t frame_ticks_ = 0;
};

// Ten bytes could otherwise make the decoder allocate gigabytes.
bool IsWithinLimits(std::span<const uint8_t> frame) {
  const bool key = (frame[0] & 1) == 0;
  if (!key) return true;
  vpx_codec_stream_info_t info{.sz = sizeof info};
  const auto size = static_cast<unsigned>(frame.size());
  return vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), frame.data(), size, &info) == VPX_CODEC_OK &&
         info.w <= kMaxVideoSide && info.h <= kMaxVideoSide;
}

class Decoder final : public VideoDecoder {
 public:
  vpx_codec_err_t Init() { return vpx_codec_dec_init(&context_.codec, vpx_codec_vp8_dx(), nullptr, 0); }

  std::optional<PictureView> Decode(std::span<const uint8_t> frame) override {
    vpx_codec_ctx_t* const codec = &context_.codec;
    if (frame.empty() || !IsWithinLimits(frame)) return std::nullopt;
    if (vpx_codec_decode(codec, frame.data(), static_cast<unsigned>(frame.size()), nullptr, 0) != VPX_CODEC_OK) {
      return std::nullopt;
    }
    vpx_codec_iter_t position = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(codec, &position);
    int corrupted = 0;
    if (!image || vpx_codec_control(codec, VP8D_GET_FRAME_CORRUPTED, &corrupted) != VPX_CODEC_OK || corrupted) {
      return std::nullopt;
    }
    return PictureView{.y = image->planes[VPX_PLANE_Y],
                       .u = image->planes[VPX_PLANE_U],
                       .v = image->planes[VPX_PLANE_V],
                       .y_stride = image->stride[VPX_PLANE_Y],
                       .uv_stride = image->stride[VPX_PLANE_U],
                       .width = static_cast<int>(image->d_w),
                       .height = static_cast<int>(image->d_h)};
  }

 private:
  Context context_;
};

}  // namespace

std::unique_ptr<VideoEncoder> MakeVp8Encoder(const VideoEncoderConfig& config, std::string* error) {
  return Made<Encoder>(error, config);
}

std::unique_ptr<VideoDecoder> MakeVp8Decoder(std::string* error) { return Made<Decoder>(error); }

}  // namespace veltro::avox
