/*
 * Turns frames of PCM into Opus packets. The format is fixed when the encoder is made, while
 * bitrate, DTX and loss protection are set again before each frame, so they may change without a
 * new encoder.
 */
#include "avox/audio_encoder.h"

#include <opus.h>

#include <new>

namespace veltro::avox {
namespace {

constexpr int kComplexity = 7;
constexpr uint32_t kWidestSpeechRate = 16000;  // a server that asks for more wants music to survive
constexpr int kDtxPacketSize = 2;              // and smaller ones stand for silence

}  // namespace

AudioEncoder::AudioEncoder(AudioFormat format)
    : channels_(static_cast<int>(format.channels)),
      opus_(opus_encoder_create(static_cast<opus_int32>(format.rate), channels_,
                                format.rate > kWidestSpeechRate ? OPUS_APPLICATION_AUDIO : OPUS_APPLICATION_VOIP,
                                nullptr),
            opus_encoder_destroy) {
  // A format that Opus does not support ends here too, not only a lack of memory.
  if (!opus_) throw std::bad_alloc();
  opus_encoder_ctl(opus_.get(), OPUS_SET_COMPLEXITY(kComplexity));
}

std::span<const uint8_t> AudioEncoder::Encode(std::span<const int16_t> frame, const AudioSettings& settings,
                                              uint32_t loss_percent) {
  opus_encoder_ctl(opus_.get(), OPUS_SET_BITRATE(static_cast<opus_int32>(settings.bitrate)));
  opus_encoder_ctl(opus_.get(), OPUS_SET_DTX(settings.dtx ? 1 : 0));
  opus_encoder_ctl(opus_.get(), OPUS_SET_INBAND_FEC(loss_percent > 0 ? 1 : 0));
  opus_encoder_ctl(opus_.get(), OPUS_SET_PACKET_LOSS_PERC(static_cast<opus_int32>(loss_percent)));
  // Opus counts samples per channel: 1920 interleaved stereo samples are passed as 960. The
  // payload limit bounds the write into packet_, so it must not exceed kMaxBlockSize.
  const int size = opus_encode(opus_.get(), frame.data(), static_cast<int>(frame.size()) / channels_, packet_.data(),
                               static_cast<opus_int32>(settings.payload_limit));
  // Opus errors are negative and so also come out as an empty packet.
  if (size <= (settings.dtx ? kDtxPacketSize : 0)) return {};
  return std::span(packet_).first(static_cast<size_t>(size));
}

}  // namespace veltro::avox
