/*
 * Collects the voice packets of each member and turns them into one stream for the speaker. Input
 * puts blocks into the member's voice; Play repeatedly mixes a chunk from those voices and hands
 * it to the speaker, whose blocking sets the pace. Both sides meet in the member table under the
 * lock, while events and tap deliveries happen after it is released. Quality sums up the same
 * voices' counters.
 */
#include "avox/audio_receiver.h"

#include <algorithm>

namespace veltro::avox {
namespace {

constexpr uint32_t kBestQuality = 50;

uint32_t Count(Millis duration) { return static_cast<uint32_t>(duration.count()); }

}  // namespace

void AudioReceiver::Configure(const AudioSettings& settings) {
  const std::lock_guard hold(lock_);
  settings_ = settings;
}

bool AudioReceiver::Input(uint64_t uin, const Block& block, Millis now) {
  // Checked before Admit, so that a payload without a valid duration never touches the member
  // table.
  const std::optional<Millis> duration = RemoteVoice::DurationOf(block.payload);
  if (!duration) return false;
  {
    const std::lock_guard hold(lock_);
    Member* const member = members_.Admit(uin, now);
    if (!member || !member->voice.Insert(block, *duration, settings_, now)) return false;
    // The block is already stored here; only the event is held back, to one per member in each
    // kVoiceEventPeriod.
    if (!block.header.marked || now < member->next_event) return true;
    member->next_event = now + kVoiceEventPeriod;
  }
  outlet_.Event(kAvoxEventRemoteVoice, 0, &uin);
  return true;
}

void AudioReceiver::Mix(std::span<int16_t> chunk) {
  Tapped tapped;
  Mix(chunk, tapped);
}

void AudioReceiver::Mix(std::span<int16_t> chunk, Tapped& tapped) {
  MixMembers(chunk, tapped);
  // Comes after MixMembers has copied the tapped members' sound, so taps get it without the
  // speaker volume, while the level includes it.
  ApplyVolume(chunk, volume);
  level = PeakLevel(chunk);
  for (size_t i = 0; i < tapped.uins.size(); ++i) {
    // Member i starts at i * chunk.size(): a chunk of 10 ms at 48000 Hz stereo has 960 samples, so
    // the second member starts at sample 960.
    tap_.Deliver(tapped.uins[i], std::span(tapped.samples).subspan(i * chunk.size(), chunk.size()), kPlaybackFormat);
  }
}

void AudioReceiver::MixMembers(std::span<int16_t> chunk, Tapped& tapped) {
  tapped.uins.clear();
  tapped.samples.clear();
  const std::lock_guard hold(lock_);
  // Summed in 32 bits: 64 members at full scale reach 64 * 32768 = 2097152, far outside 16 bits.
  // The limiter brings the sum back into range.
  sum_.assign(chunk.size(), 0);
  for (auto& [uin, entry] : members_) {
    // The output chunk serves as scratch space for each member in turn and gets its final content
    // only from the limiter.
    if (!entry.sender.voice.Read(chunk)) continue;
    std::ranges::transform(sum_, chunk, sum_.begin(), std::plus<int32_t>());
    if (!tapped_uins_.contains(uin)) continue;
    tapped.uins.push_back(uin);
    tapped.samples.insert(tapped.samples.end(), chunk.begin(), chunk.end());
  }
  limiter_.Apply(sum_, chunk);
}

void AudioReceiver::Play(AudioStream& speaker, SoundQueue& played) {
  {
    // What arrived while there was no speaker is stale.
    const std::lock_guard hold(lock_);
    for (auto& [uin, entry] : members_) entry.sender.voice.Flush();
  }
  std::vector<int16_t> chunk(kPlaybackFormat.Samples(kDeviceChunk));
  // Lives outside the loop so that its vectors keep their memory from chunk to chunk.
  Tapped tapped;
  do {
    Mix(chunk, tapped);
    if (speaker.IsAudible()) played.Write(chunk, kPlaybackFormat);
  } while (speaker.Transfer(chunk));
  level = 0;
}

bool AudioReceiver::SetTapped(uint64_t uin, bool tapped) {
  if (!tap_.IsStarted()) return false;
  const std::lock_guard hold(lock_);
  if (tapped) {
    tapped_uins_.insert(uin);
  } else {
    tapped_uins_.erase(uin);
  }
  return true;
}

void AudioReceiver::ClearTapped() {
  const std::lock_guard hold(lock_);
  tapped_uins_.clear();
}

tagAudioQualityInfo AudioReceiver::Quality(bool restart, Millis now) {
  tagAudioQualityInfo info;
  uint64_t played = 0;
  const std::lock_guard hold(lock_);
  for (auto& [uin, entry] : members_) {
    RemoteVoice& voice = entry.sender.voice;
    const BlockTracker::Counters& blocks = voice.tracker().counters();
    if (blocks.received == 0) continue;
    const OXReportDef channel{.dwUinLow = static_cast<uint32_t>(uin),
                              .dwUinHigh = static_cast<uint32_t>(uin >> 32),
                              .dwPackets = blocks.received + blocks.lost,
                              .dwLost = blocks.lost,
                              .dwJitter = Count(voice.tracker().jitter()),
                              .dwDelay = Count(voice.delay()),
                              .dwConcealed = voice.counters().concealed};
    info.vecChannels.push_back(channel);
    info.dwPackets += channel.dwPackets;
    info.dwLost += channel.dwLost;
    info.dwLossCount += blocks.loss_runs;
    info.dwLate += voice.counters().late;
    info.dwConcealed += channel.dwConcealed;
    info.dwFlow += voice.tracker().Kbps(now);
    info.dwJitter = std::max(info.dwJitter, channel.dwJitter);
    info.dwDelay = std::max(info.dwDelay, channel.dwDelay);
    ++info.dwSenders;
    played += voice.counters().played;
    // Stays last in the loop, because the lines above read the live counters.
    if (restart) voice.ResetCounters();
  }
  info.cValid = played > 0;
  // With 950 frames played and 50 concealed, 50 * 950 / 1000 gives 47, rounded down. The check of
  // cValid also keeps the divisor from being 0.
  if (info.cValid) info.dwQuality = static_cast<uint32_t>(kBestQuality * played / (played + info.dwConcealed));
  return info;
}

}  // namespace veltro::avox
