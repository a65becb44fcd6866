/*
 * Chooses the H.264 or the VP8 maker, with any codec number but H.264's taken as VP8, once a
 * refusal count shared by encoders and decoders lets the call through.
 */
#include "avox/video_codec.h"

#include <atomic>

namespace veltro::avox {
namespace {

// Codecs that may still be made before each is refused; negative for no refusal.
std::atomic<int> g_codecs_allowed = -1;

// Uses up one permit: after RefuseCodecsAfter(2), two calls pass and the third is refused, as are
// those after it.
bool RefusedForTest(std::string* error) {
  int allowed = g_codecs_allowed.load();
  while (allowed >= 0) {
    if (allowed == 0) {
      if (error) *error = kRefusedForTest;
      return true;
    }
    // A failed exchange reloads `allowed`, so two threads cannot both use the last permit.
    if (g_codecs_allowed.compare_exchange_weak(allowed, allowed - 1)) return false;
  }
  return false;
}

}  // namespace

const char* CodecName(uint32_t codec) { return codec == kVideoCodecH264 ? "H.264" : "VP8"; }

std::unique_ptr<VideoEncoder> MakeVideoEncoder(const VideoEncoderConfig& config, std::string* error) {
  if (RefusedForTest(error)) return nullptr;
  return config.codec == kVideoCodecH264 ? MakeH264Encoder(config, error) : MakeVp8Encoder(config, error);
}

std::unique_ptr<VideoDecoder> MakeVideoDecoder(uint32_t codec, std::string* error) {
  if (RefusedForTest(error)) return nullptr;
  return codec == kVideoCodecH264 ? MakeH264Decoder(error) : MakeVp8Decoder(error);
}

void RefuseCodecsAfter(int count) { g_codecs_allowed = count < 0 ? -1 : count; }

}  // namespace veltro::avox
