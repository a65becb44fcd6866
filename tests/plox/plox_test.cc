#include "plox/plox.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>

#include "keel/plugin.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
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
  ~Plox() override { Unhook(); }

  bool InputAccompany(AccompanySource source, std::span<const int16_t> samples, uint32_t rate,
                      uint32_t channels) override {
    EXPECT_EQ(source, AccompanySource::kProcess);
    EXPECT_LE(samples.size(), rate * channels / 10);
    heard.With([&](Sound& sound) {
      sound.rate = rate;
      sound.channels = channels;
      sound.Append(samples);
    });
    return true;
  }

  bool Play(const std::string& name) { return HookProcessEx("player", (folder / name).c_str(), 1); }

  const kl::Plugin plugin{plox::kFileName};
  decltype(plox::SetSondeInstance)* const SetSondeInstance =
      plugin.Find<decltype(plox::SetSondeInstance)>("SetSondeInstance");
  decltype(plox::HookProcessEx)* const HookProcessEx = plugin.Find<decltype(plox::HookProcessEx)>("HookProcessEx");
  decltype(plox::Unhook)* const Unhook = plugin.Find<decltype(plox::Unhook)>("Unhook");

  const TempDir folder;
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
  ASSERT_EQ(mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
  for (const char* name : {"missing.wav", "text.wav", "slow.wav", "surround.wav", "pipe.wav"}) {
    EXPECT_FALSE(Play(name)) << name;
    EXPECT_THAT(log_lines.Take(), ElementsAre(HasSubstr(name)));
  }
  EXPECT_FALSE(HookProcessEx(nullptr, nullptr, 1));
}

}  // namespace
}  // namespace veltro::test
