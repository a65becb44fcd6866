/*
 * Turns pictures into the blocks of one outgoing stream. Send skips frames that come too fast for
 * a configured rate, makes or retunes the encoder, scales the picture where sizes differ, encodes
 * it and cuts the result into blocks. A frame that fails or is too large costs the encoder, and
 * the next due frame makes a new one that is asked for a key frame first. The encoding thread owns
 * the state, except figures_, whose lock lets Statistics read from other threads.
 */
#include "avox/video_stream.h"

#include <algorithm>

namespace veltro::avox {
namespace {

// Nobody can ask for a key frame, so this is how long a new viewer, or one who lost a block, waits at most.
constexpr Millis kLongestKeyInterval{2000};

constexpr int kDefaultFps = 30;
constexpr int kDefaultPixelsPerBit = 10;

// Clamps in 64 bits before narrowing, so 4294967295 becomes `high` and not -1.
int Bounded(uint32_t value, int low, int high) { return static_cast<int>(std::clamp<int64_t>(value, low, high)); }

// Too large a size shrinks in proportion.
void SetSize(VideoEncoderConfig& config, uint64_t width, uint64_t height) {
  // With both sides within the limit, `longest` is the limit itself and the scale is 1. Clearing
  // the lowest bit makes the sides even, so 641 becomes 640. The minimum is applied last and can
  // bend the proportions of a very thin picture.
  const uint64_t longest = std::max<uint64_t>({width, height, kMaxVideoSide});
  config.width = std::max(static_cast<int>(width * kMaxVideoSide / longest) & ~1, kMinVideoSide);
  config.height = std::max(static_cast<int>(height * kMaxVideoSide / longest) & ~1, kMinVideoSide);
}

// Whatever is 0 in `qos` is not set.
VideoEncoderConfig ConfigFor(const tagVideoStreamQos& qos, const OutgoingFrame& frame) {
  VideoEncoderConfig config{.codec = qos.dwCodecType, .screen = frame.settings.screen};
  if (qos.dwWidth != 0 && qos.dwHeight != 0) {
    SetSize(config, qos.dwWidth, qos.dwHeight);
  } else {
    SetSize(config, static_cast<uint64_t>(frame.picture.width), static_cast<uint64_t>(frame.picture.height));
  }
  config.fps = qos.dwFps == 0 ? kDefaultFps : Bounded(qos.dwFps, 1, kMaxVideoFps);
  // For 640 x 480 at 30 frames a second this gives 921 kbit/s.
  const auto default_kbps =
      static_cast<uint32_t>(config.width * config.height * config.fps / kDefaultPixelsPerBit / 1000);
  config.kbps = Bounded(qos.dwBitrate == 0 ? default_kbps : qos.dwBitrate, kMinVideoKbps, kMaxVideoKbps);
  config.max_qp = qos.dwMaxQp == 0 ? kMaxQp : Bounded(qos.dwMaxQp, 1, kMaxQp);
  // Needs max_qp settled first: a minimum above the maximum is lowered to it.
  config.min_qp = Bounded(qos.dwMinQp, 0, config.max_qp);
  return config;
}

bool IsKnown(const tagVideoStreamQos& qos) {
  return qos.dwCodecType == kVideoCodecNone || qos.dwCodecType == kVideoCodecVP8 || qos.dwCodecType == kVideoCodecH264;
}

}  // namespace

void VideoSendSettings::Adopt(tagVideoQosParam param) {
  if (!IsKnown(param.oBigStream)) param.oBigStream = qos.oBigStream;
  if (!IsKnown(param.oSmallStream)) param.oSmallStream = qos.oSmallStream;
  qos = param;
}

bool VideoStream::Send(const OutgoingFrame& frame, const tagVideoStreamQos& qos, uint8_t kind) {
  if (qos.dwCodecType == kVideoCodecNone) {
    // Without an encoder, Prepare must make one when the stream is turned on again, and that
    // starts it with a key frame. The totals in figures_ live on.
    encoder_.reset();
    figures_.With([](Figures& figures) { figures.config.reset(); });
    return true;
  }
  const VideoEncoderConfig config = ConfigFor(qos, frame);
  // Thinning comes before Prepare, so new settings take effect only with a frame that is due. With
  // dwFps at 0 no frame is skipped.
  if (qos.dwFps != 0 && !IsDue(frame.time, config.fps)) return true;
  if (!Prepare(config)) return false;

  PictureView picture = frame.picture.view();
  if (picture.width != config.width || picture.height != config.height) {
    scaled_.Assign(picture, config.width, config.height);
    picture = scaled_.view();
  }
  const std::optional<EncodedFrame> encoded = encoder_->Encode(picture, NeedsKeyFrame(frame));
  if (!encoded) {
    // Still true: false would make VideoSender halt, while a failed frame only costs a new
    // encoder.
    Drop("The video encoder failed");
    return true;
  }
  if (encoded->data.empty()) return true;

  // Noted only when a key frame has really come out, so a request that yielded no data stays open
  // for the next frame.
  if (encoded->key) {
    last_key_ = frame.time;
    frames_since_key_ = 0;
    key_requests_ = frame.settings.key_requests;
  }
  ++frames_since_key_;
  Fragment(*encoded, frame, kind);
  return true;
}

// One frame may come early by up to an interval, so a source at the very rate loses nothing to its jitter.
bool VideoStream::IsDue(Millis time, int fps) {
  // At 10 frames a second, frames at 1000, 1050 and 1100 ms pass and move due_ to 1000, 1100 and
  // 1200; the one at 1150 is skipped. After a pause due_ catches up with the clock, so no burst
  // follows.
  if (time < due_) return false;
  // Whole milliseconds would round 30 frames a second to 33 ms, which is too fast; this gives
  // 33333 microseconds.
  const auto interval = std::chrono::microseconds(1s) / fps;
  due_ = std::max<std::chrono::microseconds>(due_, time - interval) + interval;
  return true;
}

bool VideoStream::Prepare(const VideoEncoderConfig& config) {
  if (encoder_ && config == config_) return true;
  // Copying the two rates first makes the comparison below see only the other settings. A change
  // of rate alone thus keeps the encoder, unless SetRate refuses it. On failure config_ holds the
  // settings that were tried, for codec() to name.
  config_.fps = config.fps;
  config_.kbps = config.kbps;
  if (!encoder_ || config != config_ || !encoder_->SetRate(config.fps, config.kbps)) {
    config_ = config;
    encoder_ = MakeVideoEncoder(config, &error_);
    last_key_.reset();
  }
  return encoder_ != nullptr;
}

bool VideoStream::NeedsKeyFrame(const OutgoingFrame& frame) const {
  const uint32_t gop = frame.settings.qos.uiGop;
  // The count includes the key frame itself: a gop of 30 makes every 31st frame a key frame at the
  // latest. Several requests made since the last key frame are met by one.
  return !last_key_ || frame.time - *last_key_ >= kLongestKeyInterval || (gop != 0 && frames_since_key_ >= gop) ||
         frame.settings.key_requests != key_requests_;
}

void VideoStream::Fragment(const EncodedFrame& encoded, const OutgoingFrame& frame, uint8_t kind) {
  const tagVideoQosParam& qos = frame.settings.qos;
  const size_t limit = PayloadLimit(encoded.key || qos.uiPMtu == 0 ? qos.uiIMtu : qos.uiPMtu);
  const size_t size = encoded.data.size();
  // Rounded up, then shared out evenly below: 2500 bytes at a limit of 1000 make 3 blocks of 833,
  // 833 and 834 bytes, with no short last one.
  const size_t count = (size + limit - 1) / limit;
  if (count > kMaxFragments || size > kMaxFrameBytes) return Drop("A video frame was too large to send");

  failing_ = false;
  figures_.With([&](Figures& figures) {
    figures.config = config_;
    ++figures.frames;
    figures.key_frames += encoded.key;
    figures.blocks += static_cast<uint32_t>(count);
    figures.frame_rate.Add(1, frame.time);
    figures.bytes.Add(size + count * kBlockHeaderSize, frame.time);
  });

  // The timestamp keeps the low 16 bits of the milliseconds, so it starts again from 0 every
  // 65.536 seconds.
  BlockHeader header{.kind = kind,
                     .codec = static_cast<uint8_t>(config_.codec),
                     .marked = encoded.key,
                     .flag = frame.flag,
                     .timestamp = static_cast<uint16_t>(frame.time.count()),
                     .fragments = static_cast<uint16_t>(count)};
  for (; header.fragment < count; ++header.fragment) {
    const size_t begin = size * header.fragment / count;
    const size_t end = size * (header.fragment + 1u) / count;
    blocks_.Send({header, encoded.data.subspan(begin, end - begin)});
  }
}

// The viewers have missed a frame without knowing it, so the stream starts over. A run of failures is logged once.
void VideoStream::Drop(const char* reason) {
  encoder_.reset();
  if (!std::exchange(failing_, true)) outlet_.Log(reason);
}

tagVideoSendStat VideoStream::Statistics(Millis now) const {
  // Works on its own copy, so the figures belong together. A stream that is off reports its totals
  // and 0 for the rest.
  const Figures figures = figures_.Get();
  tagVideoSendStat stat{.value5 = figures.frames, .value6 = figures.key_frames, .value8 = figures.blocks};
  if (!figures.config) return stat;
  stat.value1 = figures.config->codec;
  stat.value2 = static_cast<uint32_t>(figures.config->width);
  stat.value3 = static_cast<uint32_t>(figures.config->height);
  stat.value4 = figures.frame_rate.PerSecond(now);
  stat.value7 = figures.bytes.Kbps(now);
  stat.value9 = static_cast<uint32_t>(figures.config->kbps);
  return stat;
}

}  // namespace veltro::avox
