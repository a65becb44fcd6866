#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "avox/audio_settings.h"
#include "avox/block_tracker.h"
#include "avox/jitter_buffer.h"

struct OpusDecoder;

namespace veltro::avox {

// One member's sound, from blocks to chunks in the playback format. The owner locks.
class RemoteVoice {
 public:
  struct Counters {
    uint32_t late = 0;
    uint32_t played = 0;
    uint32_t concealed = 0;
  };

  // How long a packet plays; nothing for one that is malformed.
  static std::optional<Millis> DurationOf(std::span<const uint8_t> packet);

  RemoteVoice();

  // False when the block is a repeat, or too late.
  bool Insert(const Block& block, Millis duration, const AudioSettings& settings, Millis now);

  // Fills a chunk of kDeviceChunk. False, with `chunk` untouched, while the member is silent.
  bool Read(std::span<int16_t> chunk);

  // Drops the sound that is waiting.
  void Flush();

  const BlockTracker& tracker() const { return tracker_; }
  const Counters& counters() const { return counters_; }
  Millis delay() const { return buffer_.held(); }
  void ResetCounters();

 private:
  void Decode(const JitterBuffer::Step& step);

  BlockTracker tracker_;
  JitterBuffer buffer_;
  std::unique_ptr<OpusDecoder, void (*)(OpusDecoder*)> opus_;
  std::vector<int16_t> decoded_;
  uint32_t concealing_ = 0;  // frames since the last one played
  Counters counters_;
};

}  // namespace veltro::avox
