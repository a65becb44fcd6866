/*
 * Turns one member's Opus packets into playback chunks. Insert has the tracker place each block in
 * the sequence, then queues it in the jitter buffer with a delay drawn from the measured jitter.
 * Read takes the buffer's next step only when no decoded sound is left, and Decode plays, recovers
 * or conceals as that step says.
 */
#include "avox/remote_voice.h"

#include <opus.h>

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "avox/audio_device.h"

namespace veltro::avox {
namespace {

constexpr size_t kMaxOpusFrames = 48;
constexpr int kJitterMargin = 3;  // the reserve, in multiples of the mean jitter

}  // namespace

// Checks the framing without decoding, and refuses lengths that Read could not cut evenly. If a
// chunk were 10 ms, a 20 ms packet would pass and a 5 ms one would not.
std::optional<Millis> RemoteVoice::DurationOf(std::span<const uint8_t> packet) {
  const auto size = static_cast<opus_int32>(packet.size());
  std::array<opus_int16, kMaxOpusFrames> frame_sizes{};
  if (opus_packet_parse(packet.data(), size, nullptr, nullptr, frame_sizes.data(), nullptr) <= 0) return std::nullopt;
  const int samples = opus_packet_get_nb_samples(packet.data(), size, kPlaybackFormat.rate);
  const auto per_chunk = static_cast<int>(kPlaybackFormat.Samples(kDeviceChunk) / kPlaybackFormat.channels);
  if (samples <= 0 || samples % per_chunk != 0) return std::nullopt;
  return samples / per_chunk * kDeviceChunk;
}

RemoteVoice::RemoteVoice()
    : opus_(opus_decoder_create(kPlaybackFormat.rate, kPlaybackFormat.channels, nullptr), opus_decoder_destroy) {
  if (!opus_) throw std::bad_alloc();
}

bool RemoteVoice::Insert(const Block& block, Millis duration, const AudioSettings& settings, Millis now) {
  const auto place = tracker_.Track(block, now);
  if (!place) return false;
  // Must come before SetDelays and Insert, since it replaces the buffer.
  if (place->restarted) Flush();

  // A jitter of 20 ms asks for 60 ms. The clamp needs min_delay to be no more than half of
  // max_delay.
  const Millis target = std::clamp(kJitterMargin * tracker_.jitter(), settings.min_delay, settings.max_delay / 2);
  buffer_.SetDelays({.target = target, .limit = settings.max_delay});
  const bool in_time = buffer_.Insert(place->sequence, duration, block.payload);
  if (!in_time) ++counters_.late;
  return in_time;
}

// Every packet lasts a whole number of chunks, so what is decoded never ends inside one.
bool RemoteVoice::Read(std::span<int16_t> chunk) {
  if (decoded_.empty()) Decode(buffer_.Next(kDeviceChunk));
  if (decoded_.empty()) return false;
  const auto end = decoded_.begin() + std::ssize(chunk);
  std::copy(decoded_.begin(), end, chunk.begin());
  decoded_.erase(decoded_.begin(), end);
  return true;
}

void RemoteVoice::Decode(const JitterBuffer::Step& step) {
  using enum JitterBuffer::Action;
  if (step.action == kSilence) {
    // A gap that ends in silence is forgotten, not counted as concealed. decoded_ stays empty,
    // which makes Read return false.
    concealing_ = 0;
    return;
  }
  decoded_.resize(kPlaybackFormat.Samples(step.duration));
  const int frames = static_cast<int>(decoded_.size() / kPlaybackFormat.channels);
  const int decoded = opus_decode(opus_.get(), step.payload.data(), static_cast<opus_int32>(step.payload.size()),
                                  decoded_.data(), frames, step.action == kRecover);
  // An error or a wrong length becomes silence of the step's full length, which keeps the timing
  // and the whole chunks.
  if (decoded != frames) std::ranges::fill(decoded_, 0);

  // Concealment counts once the sound goes on: until then it may as well be the end of a sentence.
  if (step.action != kPlay) {
    ++concealing_;
    return;
  }
  ++counters_.played;
  counters_.concealed += std::exchange(concealing_, 0);
}

void RemoteVoice::Flush() {
  buffer_ = {};
  decoded_.clear();
  // Opus predicts from earlier packets, so its memory must go along with the sound.
  opus_decoder_ctl(opus_.get(), OPUS_RESET_STATE);
}

void RemoteVoice::ResetCounters() {
  tracker_.ResetCounters();
  counters_ = {};
}

}  // namespace veltro::avox
