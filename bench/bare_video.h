/*
 * Encodes a picture once and gives the result to the decoders in turn on the caller's thread,
 * which makes a baseline for the cost of codecs alone.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "avox/video_codec.h"
#include "keel/pack.h"

namespace veltro::bench {

// An encoder, and a decoder for each viewer, with nothing between them. One thread.
class BareVideo {
 public:
  BareVideo(const avox::VideoEncoderConfig& config, int key_interval, int viewers = 1)
      : config_(config), key_interval_(key_interval), encoder_(avox::MakeVideoEncoder(config)) {
    while (std::ssize(decoders_) < viewers) decoders_.push_back(avox::MakeVideoDecoder(config.codec));
  }

  bool Carry(const CBIBuffer& picture) {
    // The count runs on across calls: with an interval of 50, pictures 0, 50 and 100 are keys.
    const bool key = count_++ % key_interval_ == 0;
    const auto frame = encoder_->Encode(avox::PackedI420(picture.data(), config_.width, config_.height), key);
    // Without an encoded frame no decoder runs, and the first decoder to fail stops the rest.
    return frame && std::ranges::all_of(decoders_, [&](auto& decoder) { return !!decoder->Decode(frame->data); });
  }

 private:
  const avox::VideoEncoderConfig config_;
  const int key_interval_;
  const std::unique_ptr<avox::VideoEncoder> encoder_;
  std::vector<std::unique_ptr<avox::VideoDecoder>> decoders_;
  int count_ = 0;
};

}  // namespace veltro::bench
