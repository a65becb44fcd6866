#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "avox/audio_device.h"
#include "avox/mix_tap.h"
#include "avox/outlet.h"
#include "avox/remote_voice.h"
#include "avox/sender_table.h"
#include "avox/sound_queue.h"

namespace veltro::avox {

// The way from the network to the speaker: a jitter buffer and a decoder for each member, and the mixer.
// Any thread. The lock guards the members' state and the mixer's, and is released before any call outward.
class AudioReceiver {
 public:
  static constexpr size_t kMaxSenders = 64;

  explicit AudioReceiver(Outlet outlet) : outlet_(std::move(outlet)) {}

  void Configure(const AudioSettings& settings);

  bool Input(uint64_t uin, const Block& block, Millis now);

  // The next kDeviceChunk of everybody's sound, in the playback format.
  void Mix(std::span<int16_t> chunk);

  // Feeds the speaker until its stream fails. What can be heard in the room also goes to `played`.
  void Play(AudioStream& speaker, SoundQueue& played);

  MixTap& tap() { return tap_; }
  // False while the tap is stopped.
  bool SetTapped(uint64_t uin, bool tapped);
  void ClearTapped();

  tagAudioQualityInfo Quality(bool restart, Millis now);

  std::atomic<uint32_t> volume = kAvoxMaxVolume;
  std::atomic<uint32_t> level = 0;  // of the last chunk mixed

 private:
  struct Member {
    RemoteVoice voice;
    Millis next_event{};
  };

  // The chunks of the tapped members, one after another.
  struct Tapped {
    std::vector<uint64_t> uins;
    std::vector<int16_t> samples;
  };

  void MixMembers(std::span<int16_t> chunk, Tapped& tapped);
  void Mix(std::span<int16_t> chunk, Tapped& tapped);

  const Outlet outlet_;
  MixTap tap_;

  std::mutex lock_;
  AudioSettings settings_;
  SenderTable<Member, kMaxSenders> members_;
  std::set<uint64_t> tapped_uins_;
  std::vector<int32_t> sum_;
  Limiter limiter_;
};

}  // namespace veltro::avox
