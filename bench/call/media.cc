/*
 * Builds the looping pictures and sound of a call, and runs them through bare codecs. BareCall
 * advances in audio frames: each is denoised, encoded once and decoded for every other member, and
 * a picture follows whenever one is due. Its position persists between runs, so successive calls
 * to Run continue the same media.
 */
#include "bench/call/media.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "avox/audio_device.h"

namespace veltro::bench {

CallMedia::CallMedia() {
  // The index runs 30, 29 ... 0 ... 28, 29, which makes 60 pictures; the loop then returns to 30,
  // so the motion turns back instead of jumping.
  constexpr int kTurnAt = 30;
  for (int i = -kTurnAt; i < kTurnAt; ++i)
    pictures.push_back(test::MovingPicture(kCallVideo.width, kCallVideo.height, std::abs(i)));

  // Changing notes, which noise suppression lets through, over a hiss.
  for (int note = 0; note < 20; ++note) sound.Append(test::Tone(200 + note * 7 % 20 * 35, 200ms).samples);
  // As long as the notes, because the sum below reads one hiss sample for each of theirs.
  const test::Sound hiss = test::Noise(sound.duration(), 1000);
  std::ranges::transform(sound.samples, hiss.samples, sound.samples.begin(), std::plus<int16_t>());
}

std::string CallMedia::Y4m() const {
  std::ostringstream clip;
  clip << "YUV4MPEG2 W" << kCallVideo.width << " H" << kCallVideo.height << " F" << kCallVideo.fps << ":1\n";
  for (const CBIBuffer& picture : pictures) clip << "FRAME\n" << AsText(picture);
  return clip.str();
}

BareCall::BareCall(const CallMedia& media, int others)
    : media_(media),
      video_(kCallVideo, kCallKeyInterval, others),
      frame_(settings_.format.Samples(settings_.frame)),
      decoded_(avox::kPlaybackFormat.Samples(settings_.frame)) {
  while (std::ssize(decoders_) < others)
    decoders_.emplace_back(opus_decoder_create(avox::kPlaybackFormat.rate, avox::kPlaybackFormat.channels, nullptr));
}

void BareCall::Run(kl::Milliseconds length, bool in_real_time) {
  // Set back by the media already run: after 2 s of it, the next frame is due now, not in 2 s.
  const Clock::time_point origin = Clock::now() - time_;
  for (const kl::Milliseconds end = time_ + length; time_ < end; time_ += settings_.frame) {
    if (in_real_time) std::this_thread::sleep_until(origin + time_);
    CarrySound();
    // Picture n is due at n / 15 s. Picture 1, due at 66.7 ms, would go with the 80 ms frame if
    // frames last 20 ms. Multiplying instead of dividing avoids rounding.
    if (time_ * kCallVideo.fps < pictures_ * 1s) continue;
    if (!video_.Carry(media_.pictures[pictures_++ % media_.pictures.size()])) throw std::runtime_error("no picture");
  }
}

void BareCall::CarrySound() {
  const std::vector<int16_t>& samples = media_.sound.samples;
  // Only the start wraps, so the sound must last a whole number of frames, or the copy would run
  // past its end.
  std::copy_n(&samples[settings_.format.Samples(time_) % samples.size()], frame_.size(), frame_.begin());
  processor_.Process(frame_, {}, {.noise_suppression = true});
  const std::span<const uint8_t> packet = encoder_.Encode(frame_, settings_, 0);
  const int frames = static_cast<int>(frame_.size());
  for (const auto& decoder : decoders_) {
    if (opus_decode(decoder.get(), packet.data(), std::ssize(packet), decoded_.data(), frames, 0) != frames)
      throw std::runtime_error("no sound");
  }
}

}  // namespace veltro::bench
