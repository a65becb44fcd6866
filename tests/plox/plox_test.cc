#include "plox/plox.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>

#include "avox/virtual_devices.h"
#include "keel/plugin.h"
#include "tests/avox/engine_rig.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/resources.h"
#include "tests/support/sound_server.h"
#include "tests/support/wait.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

Recorder<std::string> log_lines;

class Plox : public testing::Test, protected IAvoxSonde {
 protected:
  Plox() {
    log_lines.Take();
    plugin.Find<decltype(plox::SetAudioHookLogFunc)>("SetAudioHookLogFunc")(
        [](const char* line) { log_lines.Add(line); });
    SetSondeInstance(this);
  }
  void TearDown() override { Unhook(); }

  bool InputAccompany(AccompanySource source, std::span<const int16_t> samples, uint32_t rate,
                      uint32_t channels) override {
    EXPECT_EQ(source, expected_source);
    EXPECT_LE(samples.size(), rate * channels / 10);
    heard.With([&](Sound& sound) {
      sound.rate = rate;
      sound.channels = channels;
      sound.Append(samples);
    });
    return true;
  }

  bool Play(const std::string& name) { return HookProcessEx("player", (folder / name).c_str(), 1); }

  // Waits for new sound that holds these tones at full strength, and nothing else.
  bool HearsOnly(const std::vector<double>& pitches) {
    heard.Set({});
    return WaitUntil([&] {
      const Sound sound = heard.With([](const Sound& all) { return all.Tail(200ms); });
      return sound.duration() >= 200ms && Rms(sound) < 8192 * std::sqrt(pitches.size() / 2.0) * 1.05 &&
             std::ranges::all_of(pitches, [&](double pitch) { return ToneAmplitude(sound, pitch) > 8192 * 0.95; });
    });
  }

  const kl::Plugin plugin{plox::kFileName};
  decltype(plox::SetSondeInstance)* const SetSondeInstance =
      plugin.Find<decltype(plox::SetSondeInstance)>("SetSondeInstance");
  decltype(plox::HookProcessEx)* const HookProcessEx = plugin.Find<decltype(plox::HookProcessEx)>("HookProcessEx");
  decltype(plox::Unhook)* const Unhook = plugin.Find<decltype(plox::Unhook)>("Unhook");

  decltype(plox::HookProcess)* const HookProcess = plugin.Find<decltype(plox::HookProcess)>("HookProcess");
  decltype(plox::HookSystem)* const HookSystem = plugin.Find<decltype(plox::HookSystem)>("HookSystem");
  decltype(plox::SystemHookabled)* const SystemHookabled =
      plugin.Find<decltype(plox::SystemHookabled)>("SystemHookabled");

  const TempDir folder;
  AccompanySource expected_source = AccompanySource::kProcess;
  kl::Guarded<Sound> heard;
};

TEST_F(Plox, AFileIsPlayedOnceUnchangedAndNoFasterThanItSounds) {
  const Sound music = Tone(700, 310ms, 32767, 44100, 2);
  WriteWav(folder / "music.wav", music);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Play("music.wav"));
  EXPECT_THAT(log_lines.Take(1), ElementsAre("The media file has ended"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(heard.Get().rate, 44100u);
  EXPECT_EQ(heard.Get().channels, 2u);
  EXPECT_TRUE(heard.Get().samples == music.samples);
  EXPECT_FALSE(plugin.Find<int32_t()>("IsCurrentHookSystem")());
  EXPECT_FALSE(plugin.Find<int32_t()>("IsCurrentXpHookSystem")());
}

TEST_F(Plox, AnEngineThatWasTakenAwayIsNotCalled) {
  WriteWav(folder / "music.wav", Tone(700, 400ms));
  ASSERT_TRUE(Play("music.wav"));
  ASSERT_TRUE(WaitUntil([&] { return !heard.Get().samples.empty(); }));
  SetSondeInstance(nullptr);
  heard.Set({});
  log_lines.Take(1);
  EXPECT_TRUE(heard.Get().samples.empty());
}

TEST_F(Plox, WhatCannotBePlayedIsRefusedAndLogged) {
  WriteFile(folder / "text.wav", "RIFF, but not really");
  WriteWav(folder / "slow.wav", Tone(100, 100ms, 100, 4000));
  WriteWav(folder / "surround.wav", Tone(100, 100ms, 100, 8000, 6));
  MakeNamedPipe(folder / "pipe.wav");
  std::filesystem::create_directory(folder / "folder.wav");
  const std::pair<const char*, const char*> kRefusals[] = {
      {"missing.wav", "missing.wav: No such file or directory"},
      {"text.wav", "text.wav"},
      {"slow.wav", "slow.wav"},
      {"surround.wav", "surround.wav"},
      {"pipe.wav", "pipe.wav: is not a regular file"},
      {"folder.wav", "folder.wav: is not a regular file"},
  };
  for (const auto& [name, why] : kRefusals) {
    EXPECT_TRUE(EndsWithoutWaitingFor(folder / "pipe.wav", [&] { EXPECT_FALSE(Play(name)) << name; }));
    EXPECT_THAT(log_lines.Take(), ElementsAre(HasSubstr(why)));
  }
  EXPECT_FALSE(HookProcessEx(nullptr, nullptr, 1));
}

TEST_F(Plox, TheSystemsSoundIsAllOnTheDefaultSinkButOurOwn) {
  SoundServer server({"built_in", "usb"});
  // An engine that plays its own microphone's tone, as it would the room's voices.
  EngineRig rig;
  rig.HearItself();
  const std::string microphone = avox::PlugVirtualDevice(AudioDirection::kCapture, "tone:2000");
  ASSERT_TRUE(rig->Start(AvoxSide::kAudioCapture) && rig->Start(AvoxSide::kAudioPlayback));
  ASSERT_TRUE(WaitUntil([&] { return rig->GetDynamicVolume(AudioDirection::kPlayback) > 8000; }));
  const auto first = server.Play("built_in", 600);
  const auto elsewhere = server.Play("usb", 1500);
  expected_source = AccompanySource::kSystem;
  ASSERT_TRUE(SystemHookabled() && HookSystem());
  EXPECT_TRUE(plugin.Find<int32_t()>("IsCurrentHookSystem")());
  EXPECT_TRUE(HearsOnly({600}));

  const auto second = server.Play("built_in", 1000);
  EXPECT_TRUE(HearsOnly({600, 1000}));
  first->Signal(SIGKILL);
  EXPECT_TRUE(HearsOnly({1000}));
  second->Signal(SIGKILL);
  server.Control({"set-default-sink", "usb"});
  EXPECT_TRUE(HearsOnly({1500}));
  Unhook();
  avox::UnplugVirtualDevice(AudioDirection::kCapture, microphone);
}

TEST_F(Plox, AProgramIsHeardOnEverySinkFromWheneverItPlays) {
  SoundServer server({"built_in", "usb"});
  const std::string player = folder / "pacat";  // the same name, but another program
  std::filesystem::copy_file(SoundServer::kPlayer, player);
  std::filesystem::create_symlink(player, folder / "link");
  const auto other = server.Play("built_in", 1500);
  const ptrdiff_t threads = ThreadCount();
  const ptrdiff_t descriptors = DescriptorCount();
  EXPECT_FALSE(HookProcess((folder / "missing").c_str(), 1));
  ASSERT_TRUE(HookProcess((folder / "link").c_str(), 1));

  const auto first = server.Play("built_in", 600, player);
  const auto second = server.Play("usb", 1000, player);
  EXPECT_TRUE(HearsOnly({600, 1000}));
  // A stream that gives nothing does not hold up the other, and is mixed in again afterwards.
  server.Control({"suspend-sink", "usb", "1"});
  EXPECT_TRUE(HearsOnly({600}));
  server.Control({"suspend-sink", "usb", "0"});
  EXPECT_TRUE(HearsOnly({600, 1000}));

  server.Stall();
  Unhook();
  EXPECT_EQ(DescriptorCount(), descriptors);
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }));
}

TEST_F(Plox, WithoutASoundServerNothingIsCaptured) {
  EXPECT_FALSE(SystemHookabled());
  EXPECT_FALSE(HookSystem());
  EXPECT_FALSE(HookProcess("/proc/self/exe", 1));
  EXPECT_THAT(log_lines.Take(), ElementsAre(HasSubstr("No sound server"), HasSubstr("No sound server")));
}

}  // namespace
}  // namespace veltro::test
