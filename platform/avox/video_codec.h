#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "avox/picture.h"
#include "avox/video_records.h"

namespace veltro::avox {

// Neither encoded nor decoded beyond these.
inline constexpr int kMinVideoSide = 16;
inline constexpr int kMaxVideoSide = 2560;
inline constexpr int kMaxVideoFps = 60;
inline constexpr int kMinVideoKbps = 10;
inline constexpr int kMaxVideoKbps = 20000;
inline constexpr int kMaxQp = 51;

// Within the limits above, with even sides.
struct VideoEncoderConfig {
  uint32_t codec = kVideoCodecVP8;
  int width = 0;
  int height = 0;
  int fps = 0;
  int kbps = 0;
  int min_qp = 0;  // on H.264's scale
  int max_qp = kMaxQp;
  bool screen = false;

  bool operator==(const VideoEncoderConfig&) const = default;
};

struct EncodedFrame {
  std::span<const uint8_t> data;  // valid until the encoder is next used
  bool key = false;
};

// Holds no picture back, and makes key frames when told to. Each picture gets its share of the bitrate by the
// configured frame rate. One thread.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  // Unlike any other change, this needs no new encoder and so no key frame.
  virtual bool SetRate(int fps, int kbps) = 0;

  // `picture` has the configured size. Nothing on failure; no data when the encoder skips the picture.
  virtual std::optional<EncodedFrame> Encode(const PictureView& picture, bool key) = 0;
};

// Takes bytes from the network. One thread.
class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  // The picture is valid until the decoder is next used. Nothing for a frame that is damaged or too large; the decoder
  // is then of no further use.
  virtual std::optional<PictureView> Decode(std::span<const uint8_t> frame) = 0;
};

// Each is null on failure, when `error`, if given, gets the codec library's own words on why.
std::unique_ptr<VideoEncoder> MakeVp8Encoder(const VideoEncoderConfig& config, std::string* error = nullptr);
std::unique_ptr<VideoEncoder> MakeH264Encoder(const VideoEncoderConfig& config, std::string* error = nullptr);
std::unique_ptr<VideoDecoder> MakeVp8Decoder(std::string* error = nullptr);
std::unique_ptr<VideoDecoder> MakeH264Decoder(std::string* error = nullptr);

// Of the codec that the two below make for `codec`: "VP8" or "H.264".
const char* CodecName(uint32_t codec);

// Null where the codec cannot be made, as for want of memory; `error` as above.
std::unique_ptr<VideoEncoder> MakeVideoEncoder(const VideoEncoderConfig& config, std::string* error = nullptr);
std::unique_ptr<VideoDecoder> MakeVideoDecoder(uint32_t codec, std::string* error = nullptr);

// Fault injection for tests: the next `count` encoders and decoders that the two above make are made, and none after
// them, as for want of memory, with the error kRefusedForTest; a negative count lifts the refusal.
inline constexpr const char* kRefusedForTest = "refused for a test";
void RefuseCodecsAfter(int count);

}  // namespace veltro::avox
