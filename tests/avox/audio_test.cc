/*
 * Runs recorded or generated sound through a voice engine end to end and measures what comes out
 * by pitch, level, size or counters. Speak feeds a scripted microphone and returns the encoded
 * blocks; Listen hands such blocks to an engine as packets and pulls the decoded sound. Between
 * the two a test may drop, swap or damage blocks, which is how network trouble is staged. Tap
 * takes the engine's mixing callbacks instead, for checks made without encoding and decoding. Time
 * moves by explicit clock steps, mostly in Pull, so a listener's delays and timeouts depend on the
 * packets and pulls a test makes.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <numeric>
#include <semaphore>

#include "keel/clock_control.h"
#include "tests/avox/engine_rig.h"
#include "tests/support/media.h"

namespace veltro::test {
namespace {

using Blocks = std::vector<CBIBuffer>;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

// Needs more than 32 bits, being 4294967303 in decimal, so an id cut to its low half shows up as a
// failure. The tests look for the high half, 1, in the quality report and for the full decimal
// text in the remote voice event.
constexpr uint64_t kAnn = 0x1'0000'0007;
constexpr uint64_t kBob = 8;

// No processing, and silence is sent too.
constexpr tagAudioQosParam kPlain{};

// Plays `sound` into the engine's microphone; `each_chunk` runs before every 10 ms of it.
Blocks Speak(
    EngineRig& rig, const Sound& sound, const std::function<void()>& each_chunk = [] {}) {
  std::span<const int16_t> rest = sound.samples;
  ScriptedDevice microphone(AudioDirection::kCapture, {sound.rate, sound.channels}, [&](std::span<int16_t> chunk) {
    // A remainder shorter than one chunk is dropped and ends the script, so a sound that isn't a
    // multiple of 10 ms loses its tail.
    if (rest.size() < chunk.size()) return false;
    each_chunk();
    std::ranges::copy(rest.first(chunk.size()), chunk.begin());
    rest = rest.subspan(chunk.size());
    return true;
  });
  microphone.StartOn(*rig.engine);
  // The device callback refers to locals of this function, so the script must have ended before
  // they go. Capture is stopped only after that, and then the blocks are collected.
  microphone.AwaitEnd();
  rig->Stop(AvoxSide::kAudioCapture);
  return rig.blocks.Take();
}

// Each call has an engine of its own, so no encoder state passes from one sound to the next.
Blocks Encoded(const Sound& sound, const tagAudioQosParam& qos = kPlain) {
  EngineRig rig;
  rig->SetAudioQosParam(qos);
  return Speak(rig, sound);
}

// Lets 20 ms pass at the listener.
void Pull(EngineRig& rig, Sound& heard) {
  std::array<uint8_t, kAvoxPullAudioBytes> buffer{};
  uint32_t bytes = 0;
  ASSERT_TRUE(rig->PullAudio(buffer, bytes, heard.rate, heard.channels));
  // The engine reports bytes, while a sample is 16 bits, hence the halving.
  std::vector<int16_t> samples(bytes / 2);
  std::memcpy(samples.data(), buffer.data(), bytes);
  heard.Append(samples);
  // The clock moves after the pull, so packets given before the next Pull arrive 20 ms later by
  // the engine's time.
  kl::AdvanceClock(20ms);
}

// Gives the listener each sender's blocks in real time. An empty block is one that was lost.
Sound Listen(EngineRig& rig, const std::map<uint64_t, Blocks>& senders, kl::Milliseconds frame = 20ms) {
  Sound heard;
  // The first sender's block count sets the length. Another sender with fewer blocks makes at()
  // throw, and surplus blocks of a longer one are never played.
  for (size_t i = 0; i < senders.begin()->second.size(); ++i) {
    // Pulling goes on until the sound heard catches up with the blocks given. A 60 ms frame takes
    // three pulls. With 10 ms frames block 0 causes one pull, block 1 none because 20 ms are
    // already heard, and block 2 the next.
    for (const auto& [uin, blocks] : senders) rig->InputPacket(uin, 0, blocks.at(i), uin);
    while (heard.duration() < frame * static_cast<int>(i + 1)) Pull(rig, heard);
  }
  return heard;
}

Sound Heard(const Blocks& blocks, kl::Milliseconds frame = 20ms) {
  EngineRig rig;
  return Listen(rig, {{kAnn, blocks}}, frame);
}

size_t Bytes(const Blocks& blocks) {
  return std::accumulate(blocks.begin(), blocks.end(), size_t{0}, [](size_t n, const auto& b) { return n + b.size(); });
}

Sound Joined(Sound first, const Sound& second) {
  first.Append(second.samples);
  return first;
}

tagAudioQualityInfo Quality(EngineRig& rig, bool restart = false) {
  tagAudioQualityInfo info;
  EXPECT_TRUE(rig->GetAudioQualityInfo(info, restart));
  return info;
}

// Gathers mixed audio in one Sound for each kind and member. The engine gets a raw pointer to it
// as context, so it must outlive the mixing it was registered for.
struct Tap {
  static int Take(const MixAudio& audio, void* context) {
    Tap& tap = *static_cast<Tap*>(context);
    Sound& sound = tap.sounds[{audio.kind, audio.uin}];
    sound.rate = audio.sampleRate;
    sound.channels = audio.channels;
    sound.Append(audio.samples);
    return 0;
  }

  std::map<std::pair<uint32_t, uint64_t>, Sound> sounds;  // by kind and member
};

// What the engine would encode of `sound`.
Sound Processed(
    EngineRig& rig, const Sound& sound, const std::function<void()>& each_chunk = [] {}) {
  Tap tap;
  // Local audio is reported under the engine's own id, so this must match the key looked up at the
  // end. If nothing was reported, that lookup yields an empty Sound.
  rig->SetSelfUin(kBob);
  EXPECT_TRUE(rig->StartMixInput(Tap::Take, kMixKindLocal, &tap));
  Speak(rig, sound, each_chunk);
  rig->StopMixInput();
  return tap.sounds[{kMixKindLocal, kBob}];
}

class Audio : public testing::Test {
 protected:
  Audio() { rig_->SetAudioQosParam(kPlain); }

  // Declared ahead of the engine so that it is constructed first and destroyed last.
  FrozenClock clock_;
  EngineRig rig_;
};

TEST_F(Audio, AToneArrivesAtItsPitchUnderEverySetting) {
  const struct {
    const char* name;
    tagAudioQosParam qos;
    avox::AudioFormat microphone;
    kl::Milliseconds frame;
    size_t mtu;
  } kCases[] = {
      {"nothing set", {}, {44100, 2}, 20ms, 1200},
      {"narrow",
       {.dwSampleRate = 8000, .dwCodecType = 4098, .dwBitrate = 15000, .dwDuration = 60},
       {22050, 1},
       60ms,
       1200},
      {"stereo", {.dwSampleRate = 48000, .dwChannels = 2, .dwBitrate = 84000, .dwDuration = 10}, {8000, 1}, 10ms, 1200},
      {"small MTU",
       {.dwSampleRate = 44100, .dwBitrate = 128000, .dwDuration = 40, .dwMTU = 200},
       {48000, 1},
       40ms,
       200},
      {"absurd", {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}, {96000, 2}, 60ms, 1400},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Blocks blocks = Encoded(Tone(700, 1210ms, 8000, c.microphone.rate, c.microphone.channels), c.qos);
    // The expected count follows from the frame length: 1200 ms gives 60 blocks of 20 ms, 20 of 60
    // ms or 120 of 10 ms. One block either way is accepted.
    EXPECT_NEAR(blocks.size(), 1200ms / c.frame, 1);
    for (const CBIBuffer& block : blocks) {
      ASSERT_THAT(block.size(), testing::AllOf(testing::Ge(kMinBlockSize), testing::Le(c.mtu)));
      ASSERT_EQ(block[4], 1);
    }
    // Only the last 500 ms are measured, which leaves out the start of the stream.
    const Sound heard = Heard(blocks, c.frame).Tail(500ms);
    EXPECT_NEAR(MeasurePitch(heard), 700, 5);
    EXPECT_NEAR(ToneAmplitude(heard, 700), 8000, 1500);
  }
}

TEST_F(Audio, TheBitrateAndTheChannelsAreThoseSet) {
  for (const uint32_t bitrate : {32000u, 96000u}) {
    const Blocks blocks = Encoded(Noise(2s, 8000), {.dwSampleRate = 48000, .dwBitrate = bitrate});
    // Every block carries 16 bytes ahead of its payload, which don't count towards the bitrate.
    // The rest is turned into bits and divided by the 2 seconds: at 96000 bit/s that is about
    // 24000 payload bytes, give or take a fifth.
    EXPECT_NEAR((Bytes(blocks) - 16 * blocks.size()) * 8 / 2, bitrate, bitrate / 5);
  }

  Sound left_only = Tone(500, 1s, 8000, 48000, 2);
  // Samples are interleaved, so the odd indexes are the second channel.
  for (size_t i = 1; i < left_only.samples.size(); i += 2) left_only.samples[i] = 0;
  const Sound heard = Heard(Encoded(left_only, {.dwSampleRate = 48000, .dwChannels = 2, .dwBitrate = 84000}));
  EXPECT_GT(Rms(heard.Channel(0)), 10 * Rms(heard.Channel(1)));
}

TEST_F(Audio, LoudSendersAreBothHeardWithoutClippingAndTheVolumeActs) {
  // The two peaks add up to 56000, well beyond the 32767 a 16-bit sample can hold, so plain
  // addition would clip.
  const std::map<uint64_t, Blocks> senders{{kAnn, Encoded(Tone(500, 1s, 28000))},
                                           {kBob, Encoded(Tone(1300, 1s, 28000))}};
  const Sound heard = Listen(rig_, senders).Tail(500ms);
  EXPECT_GT(ToneAmplitude(heard, 500), 12000);
  EXPECT_GT(ToneAmplitude(heard, 1300), 12000);
  EXPECT_LT(ToneAmplitude(heard, 2 * 500 + 1300), 400);  // what clipping would add
  EXPECT_GT(rig_->GetDynamicVolume(AudioDirection::kPlayback), 55000);

  EngineRig quiet;
  quiet->SetVolume(AudioDirection::kPlayback, kAvoxMaxVolume / 4);
  EXPECT_NEAR(Rms(Listen(quiet, senders).Tail(500ms)), Rms(heard) / 4, 10);
}

TEST_F(Audio, SoundGoesOnThroughLossRepeatsAndReorderingWhichAreCounted) {
  Blocks blocks = Encoded(Tone(700, 2s));
  // Five blocks are lost, two of them in a row. Slot 60 is then refilled with a repeat of block
  // 59, so block 60 still never arrives and the loss stays at five.
  for (const size_t lost : {20, 40, 41, 60, 80}) blocks[lost].clear();
  blocks[60] = blocks[59];
  for (const size_t early : {30, 50, 70}) std::swap(blocks[early], blocks[early + 1]);

  Sound heard = Listen(rig_, {{kAnn, blocks}}).Tail(1800ms);
  // Walks back from the end in 20 ms windows, 1920 samples being 20 ms of 48 kHz stereo. An
  // average over the whole sound would hide a single silent gap.
  for (; heard.duration() >= 20ms; heard.samples.resize(heard.samples.size() - 1920)) {
    ASSERT_GT(Rms(heard.Tail(20ms)), 1000) << heard.duration().count();
  }

  const tagAudioQualityInfo info = Quality(rig_, true);
  // All 100 blocks sent are counted, though only 95 different ones arrive. The repeat adds
  // nothing, and the swapped neighbours count neither as lost nor as late.
  EXPECT_EQ(info.dwPackets, 100);
  EXPECT_EQ(info.dwLost, 5);
  EXPECT_EQ(info.dwConcealed, 5);
  EXPECT_EQ(info.dwLate, 0);
  EXPECT_EQ(info.dwQuality, 47);
  // Bits divided by 2000 ms give kbit/s. Cleared blocks add no bytes, while the repeated one is
  // counted.
  EXPECT_NEAR(info.dwFlow, Bytes(blocks) * 8 / 2000, 4);
  ASSERT_THAT(info.vecChannels, SizeIs(1));
  EXPECT_EQ(info.vecChannels[0].dwUinHigh, 1);
  // The read before asked for a restart, so the counters are back at their defaults.
  EXPECT_EQ(Quality(rig_), tagAudioQualityInfo{});
}

TEST_F(Audio, LossThatIsAnnouncedOrMeasuredIsPreparedFor) {
  // Each lost frame holds a burst that concealment cannot guess: only a copy in the next packet brings it back.
  Sound bursts{.rate = 16000};
  // Every tenth frame is loud and the rest are faint. The frames coincide with the 20 ms blocks,
  // so clearing block 10, 20 and so on up to 90 removes exactly one burst each time.
  for (uint32_t i = 0; i < 100; ++i) bursts.Append(Noise(20ms, i % 10 == 0 ? 8000 : 300, 16000, i).samples);
  const auto heard_despite_loss = [&](const tagAudioQosParam& qos, uint16_t measured_loss) {
    EngineRig sender;
    sender->SetAudioQosParam(qos);
    sender->OnHelloEnd(50, measured_loss);
    Blocks blocks = Speak(sender, bursts);
    for (size_t i = 10; i < blocks.size(); i += 10) blocks[i].clear();
    // The tail leaves out the burst in block 0, which is never lost. What remains is loud only if
    // lost bursts were recovered.
    return Rms(Heard(blocks).Tail(1500ms));
  };
  // The measured loss is reported here too, but without cLostFeedback it must not change the
  // encoding, which makes this the baseline.
  const double unprepared = heard_despite_loss({}, 2000);
  EXPECT_GT(heard_despite_loss({.dwLoss = 20}, 0), 1.5 * unprepared);
  EXPECT_GT(heard_despite_loss({.cLostFeedback = 1}, 2000), 1.5 * unprepared);
}

TEST_F(Audio, DelayDoesNotCreepAfterAStallNorUnderAFastSender) {
  const Blocks blocks = Encoded(Tone(700, 9s, 8000, 16000));
  Sound heard;
  size_t next = 0;
  // Each step is 20 ms: one block in, one pull out. With extra_every set, a second block comes in
  // on every such step. The position in the blocks carries over between runs, and all of them
  // together use 411 of the 450.
  const auto run = [&](int steps, int extra_every = 0) {
    for (int step = 1; step <= steps; ++step) {
      rig_->InputPacket(kAnn, 0, blocks.at(next++), kAnn);
      if (extra_every && step % extra_every == 0) rig_->InputPacket(kAnn, 0, blocks.at(next++), kAnn);
      Pull(rig_, heard);
    }
    return Quality(rig_).dwDelay;
  };
  EXPECT_LE(run(20), 60);

  // Twenty blocks at one instant are 400 ms of sound, as after a stall. The next 110 steps, 2.2
  // seconds, must work that off.
  for (int i = 0; i < 20; ++i) rig_->InputPacket(kAnn, 0, blocks.at(next++), kAnn);
  EXPECT_GE(run(1), 400);
  EXPECT_LE(run(110), 60);

  // Ten extra blocks bring 200 ms more than is played in these 5 seconds. A delay of at most 120
  // ms means some was made up on the way, and the pitch check shows that this didn't shift the
  // tone.
  EXPECT_LE(run(250, 25), 120);
  EXPECT_NEAR(MeasurePitch(heard.Tail(1s)), 700, 5);

  EngineRig deaf;
  deaf->SetAudioQosParam({.dwJitterMaxDelayHigh = 300});
  // All 9 seconds are queued without a pull, so only the configured maximum can hold the delay at
  // 300 ms.
  for (const CBIBuffer& block : blocks) deaf->InputPacket(kAnn, 0, block, kAnn);
  EXPECT_EQ(Quality(deaf).dwDelay, 300);
}

TEST_F(Audio, VoiceEventsRepeatWhileThereIsSoundAndSilenceIsHeldBack) {
  const Sound speech = Joined(Tone(700, 1900ms), Noise(2100ms, 20));
  const Blocks all = Speak(rig_, speech);
  EXPECT_THAT(all, SizeIs(200));
  EXPECT_THAT(rig_.events.Take(), testing::AllOf(SizeIs(4), Each(EngineEvent{kAvoxEventLocalVoice})));

  Listen(rig_, {{kAnn, all}});
  EXPECT_THAT(rig_.events.Take(), testing::AllOf(SizeIs(4), Each(EngineEvent{kAvoxEventRemoteVoice, 0, "4294967303"})));

  // Sending continues for 300 ms after the tone, so about 110 blocks are expected instead of 200.
  EXPECT_NEAR(Encoded(speech, {.cVAD = 1}).size(), (1900 + 300) / 20, 2);
  // The whole sound would be 200 blocks, 50 of tone and 150 of pure silence, so most of the silent
  // ones must be missing.
  EXPECT_LT(Encoded(Joined(Tone(700, 1s), Tone(700, 3s, 0)), {.cDTX = 1}).size(), 100);
}

TEST_F(Audio, VolumeBoostNoiseSuppressionAndGainControlEachAct) {
  // Syllables of a low voice, which a gain control takes for speech and a steady tone is not.
  Sound murmur{.rate = 16000};
  for (int i = 0; i < 12; ++i)
    murmur = Joined(Joined(murmur, Tone(300 + 40 * i, 250ms, 700, 16000)), Noise(150ms, 10, 16000));
  const Sound hiss = Noise(3s, 1000, 16000);
  const struct {
    const char* name;
    std::function<void(IAvox&)> set;
    const Sound& sound;
    double low, high;  // the gain
  } kCases[] = {
      {"nothing", [](IAvox&) {}, hiss, 0.999, 1.001},
      {"volume", [](IAvox& e) { e.SetVolume(AudioDirection::kCapture, 32767); }, hiss, 0.49, 0.51},
      {"boost", [](IAvox& e) { e.EnableBoost(true); }, hiss, 2.9, 3.1},
      {"noise suppression", [](IAvox& e) { e.EnableNS(true); }, hiss, 0, 0.4},
      {"the same by the server", [](IAvox& e) { e.SetAudioQosParam({.cNS = 1}); }, hiss, 0, 0.4},
      {"gain control", [](IAvox& e) { e.EnableAGC(true); }, murmur, 2, 40},
  };
  for (const auto& c : kCases) {
    EngineRig rig;
    rig->SetAudioQosParam(kPlain);
    c.set(*rig.engine);
    // A syllable and its pause last 400 ms, so 800 ms covers two whole rounds of the murmur and
    // the level doesn't depend on where the cut falls.
    const double gain = Rms(Processed(rig, c.sound).Tail(800ms)) / Rms(c.sound.Tail(800ms));
    EXPECT_TRUE(gain >= c.low && gain <= c.high) << c.name << ": " << gain;
  }
}

TEST_F(Audio, ARepeatedSettingDoesNotUndoTheCallersChoice) {
  rig_->SetAudioQosParam({.cAEC = 1, .cNS = 1});
  rig_->EnableNS(false);
  // Noise suppression has the same value as in the first setting, so the caller's choice stands.
  // Echo cancellation went from 1 to 0, and that change is applied. The new bitrate makes the
  // setting as a whole differ, so the comparison has to be made field by field.
  rig_->SetAudioQosParam({.dwBitrate = 20000, .cAEC = 0, .cNS = 1});
  EXPECT_FALSE(rig_->IsNSEnable());
  EXPECT_FALSE(rig_->IsAECEnable());
}

TEST_F(Audio, WhatTheSpeakerPlaysIsCancelledFromTheMicrophone) {
  const Blocks far_end = Encoded(Noise(5s, 8000, 16000));
  const auto echo_sent = [&](bool cancel) {
    EngineRig rig;
    rig->SetAudioQosParam(kPlain);
    rig->EnableAEC(cancel);

    // The two devices take turns, and the microphone hears the speaker at half its level, 60 ms later.
    std::vector<int16_t> room(48 * 60);
    // The semaphores make the two callbacks strictly alternate. This also protects room, which one
    // side grows, possibly moving its storage, while the other reads it.
    std::counting_semaphore<> played(0), recorded(0);
    size_t speaker_turns = 0, microphone_turns = 0;
    ScriptedDevice speaker(AudioDirection::kPlayback, avox::kPlaybackFormat, [&](std::span<int16_t> chunk) {
      // One block lasts two turns of 10 ms, so a block goes in on even turns only and 250 blocks
      // make 500 turns.
      if (speaker_turns == 2 * far_end.size()) return false;
      if (speaker_turns % 2 == 0) rig->InputPacket(kAnn, 0, far_end[speaker_turns / 2], kAnn);
      // Takes one channel of the interleaved stereo, since the microphone is mono.
      for (size_t i = 0; i < chunk.size(); i += 2) room.push_back(static_cast<int16_t>(chunk[i] / 2));
      ++speaker_turns;
      kl::AdvanceClock(10ms);
      played.release();
      recorded.acquire();
      return true;
    });
    ScriptedDevice microphone(AudioDirection::kCapture, {48000, 1}, [&](std::span<int16_t> chunk) {
      // The speaker is let go only when the next chunk is asked for, so the previous one has been
      // handed over by then. The release comes before the end check because the speaker's last
      // turn is still waiting for it.
      if (microphone_turns > 0) recorded.release();
      if (microphone_turns == 2 * far_end.size()) return false;
      played.acquire();
      std::copy_n(&room[microphone_turns++ * chunk.size()], chunk.size(), chunk.begin());
      return true;
    });
    speaker.StartOn(*rig.engine);
    microphone.StartOn(*rig.engine);
    speaker.AwaitEnd();
    microphone.AwaitEnd();
    rig->Stop(AvoxSide::kAudioCapture);
    rig->Stop(AvoxSide::kAudioPlayback);
    return Rms(Heard(rig.blocks.Take()).Tail(1s));
  };
  const double uncancelled = echo_sent(false);
  // Shows that the echo is really there without cancelling; otherwise the comparison below could
  // pass on silence.
  EXPECT_GT(uncancelled, 500);
  EXPECT_LT(echo_sent(true), uncancelled / 10);
}

TEST_F(Audio, AccompanimentIsMixedInAtItsSourcesVolumeWhileEnabled) {
  // Ten milliseconds of 1500 Hz are exactly 15 cycles, so the same piece can be repeated for each
  // microphone chunk without a jump at the seams.
  const Sound music = Tone(1500, 10ms, 10000, 44100, 2);
  IAvoxSonde& sonde = *rig_->GetSondeInstance();
  const auto music_sent = [&](AccompanySource source) {
    const Sound sent = Processed(rig_, Tone(500, 1s), [&] { sonde.InputAccompany(source, music.samples, 44100, 2); });
    EXPECT_NEAR(ToneAmplitude(sent.Tail(500ms), 500), 8192, 200);
    return ToneAmplitude(sent.Tail(500ms), 1500);
  };
  EXPECT_LT(music_sent(AccompanySource::kProcess), 20);

  rig_->EnableAccompany(true);
  rig_->SetAccompanySystemVolume(kAvoxMaxVolume / 4);
  // The system volume was just set to a quarter and must leave this source alone; the system
  // source drops from 10000 to 2500.
  EXPECT_NEAR(music_sent(AccompanySource::kProcess), 10000, 300);
  EXPECT_NEAR(music_sent(AccompanySource::kSystem), 2500, 100);

  EXPECT_FALSE(sonde.InputAccompany(AccompanySource::kProcess, music.samples, 0, 2));
  EXPECT_FALSE(sonde.InputAccompany(AccompanySource::kProcess, music.samples, 44100, 0));
}

TEST_F(Audio, TheMixOutputCarriesOnlyTheMembersAdded) {
  const std::map<uint64_t, Blocks> senders{{kAnn, Encoded(Tone(500, 600ms))}, {kBob, Encoded(Tone(1300, 600ms))}};
  Tap tap;
  // Members can be added only while an output is running, so this is refused before the start and
  // the same call succeeds after it.
  EXPECT_FALSE(rig_->AddMixOutputUser(kAnn));
  EXPECT_FALSE(rig_->StartMixOutput(nullptr, kMixKindRemoteList, &tap));
  ASSERT_TRUE(rig_->StartMixOutput(Tap::Take, kMixKindRemoteList, &tap));
  EXPECT_TRUE(rig_->AddMixOutputUser(kAnn) && rig_->AddMixOutputUser(kBob) && rig_->RemoveMixOutputUser(kAnn));
  Listen(rig_, senders);
  ASSERT_THAT(tap.sounds, ElementsAre(testing::Key(std::pair(kMixKindRemoteList, kBob))));
  EXPECT_NEAR(MeasurePitch(tap.sounds.begin()->second), 1300, 10);

  rig_->StopMixOutput();
  tap.sounds.clear();
  Listen(rig_, {{kBob, Encoded(Tone(1300, 200ms))}});
  EXPECT_THAT(tap.sounds, IsEmpty());
}

TEST_F(Audio, MalformedBlocksChangeNothing) {
  const Blocks blocks = Encoded(Tone(700, 400ms));
  // The first 16 bytes of a block are its header, so a block cut to 16 has no payload. Byte 16
  // begins the Opus packet: 0x1B selects 60 ms frames with a count in the next byte, and 48 of
  // them make 2880 ms.
  const std::function<void(CBIBuffer&)> kDamage[] = {
      [](CBIBuffer& b) { b.resize(7); },
      [](CBIBuffer& b) { b.resize(16); },
      [](CBIBuffer& b) { b.resize(1401); },
      [](CBIBuffer& b) { b[4] = 5; },
      [](CBIBuffer& b) { b[5] = 2; },                  // a video codec
      [](CBIBuffer& b) { b[15] = 0; },                 // no fragments
      [](CBIBuffer& b) { b[15] = 2; },                 // more than one
      [](CBIBuffer& b) { b[16] |= 3, b[17] = 0; },     // an Opus packet of no frames
      [](CBIBuffer& b) { b[16] = 0x1B, b[17] = 48; },  // and one of almost three seconds
      [](CBIBuffer& b) { b[16] = 0x80; },              // 2.5 ms
  };
  const Sound expected = Heard(blocks);
  Sound heard;
  for (const CBIBuffer& block : blocks) {
    for (const auto& damage : kDamage) {
      CBIBuffer bad = block;
      bad[0] ^= 1;  // another source, which would reset the stream if it were believed
      damage(bad);
      EXPECT_FALSE(rig_->InputPacket(kAnn, 0, bad, kAnn)) << &damage - kDamage;
    }
    EXPECT_TRUE(rig_->InputPacket(kAnn, 0, block, kAnn));
    Pull(rig_, heard);
  }
  // The damaged copies come before each good block, so a trace left by any of them would alter the
  // decoded samples. Nothing short of exact equality is accepted.
  EXPECT_TRUE(heard.samples == expected.samples);
}

TEST_F(Audio, AStraySequenceNumberSilencesASenderOnlyBriefly) {
  Blocks blocks = Encoded(Tone(700, 2s, 8000, 16000));
  // Byte 8 is the high half of the sequence number, so 3 stands for 3 * 256. Only this block is
  // altered; those after it carry on with the old numbering and must be heard again.
  blocks[10][8] = 3;  // 768 ahead
  EXPECT_NEAR(ToneAmplitude(Heard(blocks).Tail(400ms), 700), 8000, 1000);
}

TEST_F(Audio, SendersAreLimitedInNumberUntilSomeFallSilent) {
  const CBIBuffer block = Encoded(Tone(700, 30ms)).at(0);
  int admitted = 0;
  // The clock stands still here, so all 200 senders appear at the same instant and none can have
  // timed out.
  for (uint64_t uin = 1; uin <= 200; ++uin) admitted += rig_->InputPacket(uin, 0, block, uin);
  EXPECT_EQ(admitted, 64);
  kl::AdvanceClock(1100ms);
  EXPECT_TRUE(rig_->InputPacket(200, 0, block, 200));
}

}  // namespace
}  // namespace veltro::test
