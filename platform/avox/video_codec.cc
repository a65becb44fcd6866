#include "avox/video_codec.h"

#include <atomic>

namespace veltro::avox {
namespace {

// Codecs that may still be made before each is refused; negative for no refusal.
std::atomic<int> g_codecs_allowed = -1;

bool RefusedForTest() {
  int allowed = g_codecs_allowed.load();
  while (allowed >= 0) {
    if (allowed == 0) return true;
    if (g_codecs_allowed.compare_exchange_weak(allowed, allowed - 1)) return false;
  }
  return false;
}

}  // namespace

const char* CodecName(uint32_t codec) { return codec == kVideoCodecH264 ? "H.264" : "VP8"; }

std::unique_ptr<VideoEncoder> MakeVideoEncoder(const VideoEncoderConfig& config) {
  if (RefusedForTest()) return nullptr;
  return config.codec == kVideoCodecH264 ? MakeH264Encoder(config) : MakeVp8Encoder(config);
}

std::unique_ptr<VideoDecoder> MakeVideoDecoder(uint32_t codec) {
  if (RefusedForTest()) return nullptr;
  return codec == kVideoCodecH264 ? MakeH264Decoder() : MakeVp8Decoder();
}

void RefuseCodecsAfter(int count) { g_codecs_allowed = count < 0 ? -1 : count; }

}  // namespace veltro::avox
