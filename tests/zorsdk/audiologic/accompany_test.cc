#include "os/paths.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/zorsdk/audiologic/audio_fixture.h"
#include "zorsdk/audiologic/audio_accompany.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

class Accompany : public AudioLogicTest {
 protected:
  Accompany() { WriteWav(music, Tone(1500, 20s, 8000, 16000)); }
  ~Accompany() override { audio->StopMixInput(); }

  void ListenToWhatIsSent() {
    const MixAudioCallback keep = [](const MixAudio& mix, void* context) {
      static_cast<kl::Guarded<Sound>*>(context)->With([&](Sound& sound) {
        sound.rate = mix.sampleRate;
        sound.channels = mix.channels;
        sound.Append(mix.samples);
      });
      return 0;
    };
    ASSERT_TRUE(audio->StartMixInput(keep, kMixKindLocal, &sent));
  }

  // Waits until the latest sound sent has the microphone in it, and the music at about that amplitude.
  bool SendsMusicAt(double amplitude) {
    return WaitUntil([&] {
      const Sound tail = sent.With([](const Sound& sound) { return sound.Tail(100ms); });
      return tail.duration() == 100ms && ToneAmplitude(tail, 440) > 6000 &&
             std::abs(ToneAmplitude(tail, 1500) - amplitude) < 500;
    });
  }

  const TempDir folder;
  const std::string music = folder / "music; $(true).wav";
  kl::Guarded<Sound> sent;
};

TEST_F(Accompany, AMediaFileIsMixedIntoTheMicrophoneAtItsVolume) {
  audio->EnableNS(false);
  ListenToWhatIsSent();
  StartMicrophone();
  audio->StartMusicAccompany("player", music, false);
  EXPECT_EQ(Reports(), Lines{"start \\audio\\accompany 0"});
  EXPECT_TRUE(SendsMusicAt(8000));

  audio->SetAccompanyProcessVolume(kAvoxMaxVolume / 4);
  EXPECT_TRUE(SendsMusicAt(2000));

  audio->StopMusicAccompany();
  EXPECT_EQ(Reports(), Lines{"stop \\audio\\accompany 0"});
  EXPECT_FALSE(audio->IsAccompanyEnabled());
  EXPECT_TRUE(SendsMusicAt(0));

  audio->StartMusicAccompany("player", music, false);
  EXPECT_TRUE(SendsMusicAt(2000));
}

TEST_F(Accompany, AFailedStartReports1AndLeavesThePathOn) {
  audio->StartMusicAccompany("player", folder / "missing.wav", false);
  audio->StartMusicAccompany(folder / "no such program", "", false);
  EXPECT_EQ(Reports(), Lines(2, "start \\audio\\accompany 1"));
  EXPECT_TRUE(audio->IsAccompanyEnabled());

  const auto without_engine = CreateAudioLogic(nullptr, nullptr, events);
  without_engine->StartMusicAccompany("player", music, false);
  EXPECT_EQ(Reports(), Lines{"start \\audio\\accompany 1"});
}

TEST_F(Accompany, ThePlugInIsTakenFromItsFolderOnlyAndLoadedOnce) {
  CAudioACcompany accompany(folder.path());
  IAvoxSonde* const sonde = engine->GetSondeInstance();
  EXPECT_FALSE(accompany.StartHook(sonde, "player", music, false));
  EXPECT_FALSE(accompany.IsSystemHookable());

  std::filesystem::create_symlink(kl::LibraryDirectory() / plox::kFileName, folder / plox::kFileName);
  EXPECT_TRUE(accompany.StartHook(sonde, "player", music, false));
  std::filesystem::remove(folder / plox::kFileName);
  EXPECT_TRUE(accompany.StartHook(sonde, "player", music, false));

  CAudioACcompany without_log(os::ExecutableDirectory() / "plox_without_log");
  EXPECT_FALSE(without_log.StartHook(sonde, "player", music, false));
  EXPECT_FALSE(without_log.StartHook(sonde, "player", "", true));
  EXPECT_FALSE(without_log.IsSystemHookable());
}

struct SecondStream final : ICoreSession {
  uint32_t GetVideoMode() const override { return 0; }
  bool IsPBMode() const override { return true; }
  bool GetExtFlag() const override { return false; }
  void SetSubVideoAudio(bool) override {}
  std::optional<uint32_t> GetSubVideoSrcType() override { return source; }
  void EnableVirtualSonde(bool on) override { sonde.push_back(on); }

  std::optional<uint32_t> source;
  std::vector<bool> sonde;
  WeakOwner<ICoreSession> weak{this};
};

TEST_F(Accompany, SystemAudioFollowsTheSourceOfTheSecondStream) {
  const auto session = MakeRef<SecondStream>();
  const auto logic = CreateAudioLogic(engine, session->weak.ref(), nullptr);
  const auto toggle = [&](std::optional<uint32_t> source) {
    session->source = source;
    for (const bool on : {false, true, true, false}) logic->EnableSystemAudio(on);
    return engine->options.Take();
  };
  EXPECT_THAT(toggle(std::nullopt), IsEmpty());
  EXPECT_THAT(toggle(2), ElementsAre(Pair(10, 1), Pair(10, 0)));
  EXPECT_THAT(session->sonde, IsEmpty());
  EXPECT_THAT(toggle(3), ElementsAre(Pair(6, 1), Pair(6, 0)));
  EXPECT_THAT(session->sonde, ElementsAre(true, false));
}

}  // namespace
}  // namespace veltro::test
