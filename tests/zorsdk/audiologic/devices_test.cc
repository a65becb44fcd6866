#include "avox/virtual_devices.h"
#include "base/main_thread.h"
#include "tests/zorsdk/audiologic/audio_fixture.h"
#include "zorsdk/common/work_task.h"
#include "zorsdk/records/ability_option.h"

namespace veltro::test {
namespace {

using testing::IsEmpty;

using AudioDevices = AudioLogicTest;

struct EnumCounter final : IZorEnumDeviceCallback {
  void OnEnumDeviceCallback() override {
    EXPECT_TRUE(CMainThreadHelp::GetInstance()->IsMainThread());
    ++calls;
  }
  int calls = 0;
};

TEST_F(AudioDevices, EnumerationListsTheNamedDevicesAndKeepsTheDefaults) {
  EXPECT_EQ(audio->GetRecDeviceCount(), 0u);
  EXPECT_EQ(audio->GetDefaultMicId(), "");

  const auto callback = MakeRef<EnumCounter>();
  audio->EnumDevice(callback);
  ASSERT_TRUE(WaitUntil([&] { return callback->calls == 1; }));
  const uint32_t microphones = audio->GetRecDeviceCount();
  EXPECT_EQ(audio->GetRecDevice(0).value().strID, kMic);
  EXPECT_EQ(audio->GetPlayDevice(1).value().strID, kOtherSpeaker);
  EXPECT_FALSE(audio->GetRecDevice(microphones));

  engine->nameless_device = 0;
  Enumerate();
  EXPECT_EQ(audio->GetRecDeviceCount(), microphones - 1);
  EXPECT_EQ(audio->GetRecDevice(0), (tagZorDeviceInfo{"Virtual microphone (tone:880)", kOtherMic, 1}));
  EXPECT_EQ(audio->GetDefaultMicId(), kMic);
  EXPECT_EQ(audio->GetDefaultPlayerId(), kSpeaker);
  EXPECT_THAT(Reports(), IsEmpty());
}

TEST_F(AudioDevices, OnlyTheFirstEnumerationStopsAStream) {
  StartMicrophone();
  Enumerate();
  EXPECT_FALSE(audio->IsCaptureStarted());
  audio->StartRecord();
  Enumerate();
  EXPECT_TRUE(audio->IsCaptureStarted());
}

TEST_F(AudioDevices, TheMicrophoneAnswersEveryStartAndChoice) {
  audio->StartRecord();
  EXPECT_THAT(Reports(), IsEmpty()) << "no device has been chosen";

  audio->SetRecDeviceID(1);
  audio->SetRecDeviceID(1);
  audio->StartRecord();
  EXPECT_EQ(Reports(), Lines(3, "start " + kOtherMic + " 0"));
  EXPECT_TRUE(audio->IsCaptureStarted());

  audio->SetRecDeviceID(kMic);
  EXPECT_EQ(Reports(), Lines{"start " + kMic + " 0"});
  EXPECT_EQ(audio->GetRecDeviceID(), kMic);

  audio->SetRecDeviceID(kAudioDeviceNone);
  audio->StopRecord();
  EXPECT_EQ(Reports(), Lines(2, "stop " + kMic + " 0"));
  audio->StartRecord();
  EXPECT_THAT(Reports(), IsEmpty());
  EXPECT_FALSE(audio->IsCaptureStarted());
}

TEST_F(AudioDevices, TheSpeakerStartsOnceForEachChoiceOrStop) {
  const Lines started = {"start " + kOtherSpeaker + " 0"};
  audio->SetPlayDeviceID(1);
  audio->StartPlay();
  audio->StartPlay();
  audio->SetPlayDeviceID(1);
  EXPECT_EQ(Reports(), started);

  audio->StopPlay();
  EXPECT_EQ(Reports(), Lines{"stop " + kOtherSpeaker + " 0"});
  EXPECT_FALSE(audio->IsPlaybackStarted());
  audio->StartPlay();
  EXPECT_EQ(Reports(), started);

  audio->SetPlayDeviceID(kSpeaker);
  EXPECT_EQ(Reports(), Lines{"start " + kSpeaker + " 0"});
  audio->SetPlayDeviceID(1);
  EXPECT_EQ(Reports(), started) << "a choice by id does not hide the index chosen before it";
}

TEST_F(AudioDevices, TheLastWishHoldsWhenTheWorkThreadIsBehind) {
  CKLEvent wished;
  CZorWorkTaskHelper()->PushTask([&] { wished.Wait(); });
  audio->SetPlayDeviceID(0);
  audio->StartPlay();
  audio->StopPlay();
  audio->StartPlay();
  wished.Post();
  EXPECT_EQ(Reports(), (Lines{"start " + kSpeaker + " 0", "stop " + kSpeaker + " 0", "start " + kSpeaker + " 0"}));
  EXPECT_TRUE(audio->IsPlaybackStarted());
}

TEST_F(AudioDevices, ADefaultDeviceThatCannotBeOpenedIsNotMistakenForTheOneUsedBefore) {
  setenv("VELTRO_MICROPHONES", "wav:/no/such/file.wav,tone", 1);
  audio->SetRecDeviceID(kMic);
  audio->StartRecord();
  ASSERT_TRUE(WaitUntil([&] { return audio->IsCaptureStarted(); }));
  Enumerate();
  EXPECT_EQ(audio->GetDefaultMicId(), "");
}

TEST_F(AudioDevices, AFailedStartIsReportedForTheDeviceThatFailedEveryTime) {
  const std::string mic = avox::PlugVirtualDevice(AudioDirection::kCapture, "wav:/no/such/file.wav");
  const std::string speaker = avox::PlugVirtualDevice(AudioDirection::kPlayback, "wav:/no/such/file.wav");
  Enumerate();
  audio->SetRecDeviceID(2);
  audio->SetPlayDeviceID(speaker);
  Settle();
  for (int attempt = 0; attempt < 2; ++attempt) {
    audio->StartRecord();
    audio->StartPlay();
    EXPECT_EQ(Reports(), (Lines{"start " + mic + " 1", "start " + speaker + " 1"}));
  }
  avox::UnplugVirtualDevice(AudioDirection::kCapture, mic);
  avox::UnplugVirtualDevice(AudioDirection::kPlayback, speaker);
}

// A selection is answered once for each start that it brings about: the selection's own, when the stream is wished
// for by the time it reaches the work thread, and the wish's; the speaker starts once unless its device fails to open.
TEST_F(AudioDevices, ASelectionIsAnsweredForEachStartItBringsAbout) {
  constexpr auto kCapture = AudioDirection::kCapture, kPlayback = AudioDirection::kPlayback;
  const std::string broken_mic = avox::PlugVirtualDevice(kCapture, "wav:/no/such/file.wav");
  const std::string broken_speaker = avox::PlugVirtualDevice(kPlayback, "wav:/no/such/file.wav");
  Enumerate();
  const auto choose = [&](AudioDirection direction, const std::string& id) {
    direction == kCapture ? audio->SetRecDeviceID(id) : audio->SetPlayDeviceID(id);
  };
  const auto start = [&](AudioDirection direction) {
    direction == kCapture ? audio->StartRecord() : audio->StartPlay();
  };
  const auto stop = [&](AudioDirection direction) {
    direction == kCapture ? audio->SetRecDeviceID(kAudioDeviceNone) : audio->SetPlayDeviceID(kAudioDeviceNone);
    direction == kCapture ? audio->StopRecord() : audio->StopPlay();
    Reports();
  };

  const struct {
    const char* what;
    AudioDirection direction;
    bool opens;
    bool ran_before;  // the stream ran on another device
    bool together;    // the choice and the wish reach the work thread together, as a client's select sends them
    int answers;
  } kCases[] = {
      {"microphone", kCapture, true, false, true, 2},
      {"microphone chosen before it is wished for", kCapture, true, false, false, 1},
      {"microphone after another", kCapture, true, true, false, 2},
      {"broken microphone", kCapture, false, false, true, 2},
      {"broken microphone after another", kCapture, false, true, false, 2},
      {"speaker", kPlayback, true, false, true, 1},
      {"speaker after another", kPlayback, true, true, true, 1},
      {"broken speaker", kPlayback, false, false, true, 2},
      {"broken speaker chosen before it is wished for", kPlayback, false, false, false, 1},
      {"broken speaker after another", kPlayback, false, true, false, 2},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    const bool capture = row.direction == kCapture;
    if (row.ran_before) {
      choose(row.direction, capture ? kOtherMic : kOtherSpeaker);
      start(row.direction);
      Reports();
    }
    const std::string id = row.opens ? (capture ? kMic : kSpeaker) : (capture ? broken_mic : broken_speaker);
    CKLEvent held;
    if (row.together) CZorWorkTaskHelper()->PushTask([&] { held.Wait(kPatience); });
    choose(row.direction, id);
    if (!row.together) Settle();
    start(row.direction);
    held.Post();
    EXPECT_EQ(Reports(), Lines(row.answers, "start " + id + (row.opens ? " 0" : " 1")));
    stop(row.direction);
  }

  // The second answer is not owed: a wish withdrawn before the start that was posted for it runs cancels that start.
  CKLEvent chosen, answered;
  CZorWorkTaskHelper()->PushTask([&] { chosen.Wait(kPatience); });
  audio->SetRecDeviceID(kMic);
  CZorWorkTaskHelper()->PushTask([&] { answered.Wait(kPatience); });
  audio->StartRecord();
  chosen.Post();
  ASSERT_TRUE(WaitUntil([&] { return events->devices.size() == 1; }));
  audio->SetRecDeviceID(kAudioDeviceNone);
  audio->StopRecord();
  answered.Post();
  EXPECT_EQ(Reports(), (Lines{"start " + kMic + " 0", "stop " + kMic + " 0", "stop " + kMic + " 0"}));
  avox::UnplugVirtualDevice(kCapture, broken_mic);
  avox::UnplugVirtualDevice(kPlayback, broken_speaker);
}

// A start that was posted before the host chose again tries the device that the engine had selected, and names it.
TEST_F(AudioDevices, ARetriedStartNamesTheDeviceThatFailedNotTheNextChoice) {
  const std::string broken = avox::PlugVirtualDevice(AudioDirection::kPlayback, "wav:/no/such/file.wav");
  Enumerate();
  CKLEvent chosen, retried;
  CZorWorkTaskHelper()->PushTask([&] { chosen.Wait(kPatience); });
  audio->SetPlayDeviceID(broken);
  CZorWorkTaskHelper()->PushTask([&] { retried.Wait(kPatience); });
  audio->StartPlay();
  chosen.Post();
  ASSERT_TRUE(WaitUntil([&] { return events->devices.size() == 1; }));
  audio->SetPlayDeviceID(kSpeaker);
  retried.Post();
  EXPECT_EQ(Reports(), (Lines{"start " + broken + " 1", "start " + broken + " 1", "start " + kSpeaker + " 0"}));
  avox::UnplugVirtualDevice(AudioDirection::kPlayback, broken);
}

TEST_F(AudioDevices, OnlyTheLossOfTheDeviceInUseMovesAStreamToTheDefault) {
  audio->SetRecDeviceID(1);
  audio->SetPlayDeviceID(1);
  audio->StartRecord();
  audio->StartPlay();
  Settle();

  audio->OnDeviceUnusable(kAvoxLostCapture, kMic);
  audio->OnDeviceUnusable(kAvoxLostPlayback, kOtherMic);
  audio->OnDeviceUnusable(2, kOtherMic);
  Settle();
  EXPECT_EQ(audio->GetRecDeviceID(), kOtherMic);
  EXPECT_EQ(audio->GetPlayDeviceID(), kOtherSpeaker);

  audio->OnDeviceUnusable(kAvoxLostCapture, kOtherMic);
  Settle();
  EXPECT_EQ(audio->GetRecDeviceID(), kMic);
  EXPECT_EQ(audio->GetPlayDeviceID(), kOtherSpeaker);
  audio->OnDeviceUnusable(kAvoxLostPlayback, kOtherSpeaker);
  Settle();
  EXPECT_EQ(audio->GetPlayDeviceID(), kSpeaker);
}

TEST_F(AudioDevices, ALossDoesNotUndoAChoiceUnderWay) {
  audio->SetPlayDeviceID(kSpeaker);
  audio->StartPlay();
  Settle();

  CKLEvent go;
  const CZorWorkTaskHelper work_task;
  work_task.get()->PushTask([&] { go.Wait(kPatience); });
  audio->SetPlayDeviceID(kOtherSpeaker);
  audio->OnDeviceUnusable(kAvoxLostPlayback, kSpeaker);
  go.Post();
  Settle();
  EXPECT_EQ(audio->GetPlayDeviceID(), kOtherSpeaker);
}

TEST_F(AudioDevices, AVolumeWaitsForTheStartAndReadsBackAsSet) {
  audio->SetPlayVolume(50);
  Settle();
  EXPECT_EQ(audio->GetPlayVolume(), 100u);
  audio->SetPlayDeviceID(0);
  audio->StartPlay();
  Settle();
  EXPECT_EQ(engine->GetVolume(AudioDirection::kPlayback), 32767u);

  for (const auto& [set, read] : {std::pair{1u, 1u}, {kVolumeNotSet, 1}, {0, 0}, {99, 99}, {150, 100}}) {
    audio->SetPlayVolume(set);
    Settle();
    EXPECT_EQ(audio->GetPlayVolume(), read) << set;
  }
}

TEST_F(AudioDevices, TheLevelIsAPercentage) {
  audio->EnableNS(false);
  StartMicrophone();
  // The tone peaks just below a quarter of the full scale.
  EXPECT_TRUE(WaitUntil([&] { return audio->GetRecDynamicVolume() == 24u || audio->GetRecDynamicVolume() == 25u; }));
}

TEST_F(AudioDevices, GainControlTakesThePlaceOfTheVolumeWhileTheServerAllowsIt) {
  audio->SetRecVolume(40);
  audio->EnableMicAGC(true);
  StartMicrophone();
  EXPECT_TRUE(engine->gain_control);
  EXPECT_EQ(audio->GetRecVolume(), 100u);

  tagZorAbilityOption forbid;
  forbid.dwFlags = EAOF_AUDIOSWITCHES;
  audio->OnRecv0x1BScPush(forbid);
  audio->EnableMicAGC(true);
  Settle();
  EXPECT_FALSE(engine->gain_control);
  audio->StartRecord();
  Settle();
  EXPECT_FALSE(engine->gain_control);
  EXPECT_EQ(audio->GetRecVolume(), 40u);
}

TEST_F(AudioDevices, DestroyStopsTheStreamsSilentlyAndLeavesAnInertObject) {
  StartMicrophone();
  audio->Destroy();
  EXPECT_FALSE(engine->IsStarted(AvoxSide::kAudioCapture));

  const auto callback = MakeRef<EnumCounter>();
  audio->StartRecord();
  audio->StopPlay();
  audio->StartMusicAccompany("", "", true);
  audio->EnumDevice(callback);
  audio->Blacklist_Add(7);
  EXPECT_THAT(Reports(), IsEmpty());
  EXPECT_EQ(callback->calls, 1);
  EXPECT_FALSE(engine->IsStarted(AvoxSide::kAudioCapture));
  EXPECT_FALSE(audio->GetRecVolume());
  EXPECT_FALSE(audio->EnableAEC(true));
  EXPECT_FALSE(audio->IsInBlacklist(7));
  EXPECT_EQ(engine->RefCount(), 1);
}

TEST_F(AudioDevices, TheMixOutputStopsWithItsLastMember) {
  const MixAudioCallback callback = [](const MixAudio&, void*) { return 0; };
  EXPECT_FALSE(audio->AddMixOutputUser(1));
  EXPECT_FALSE(audio->StartMixInput(nullptr, kMixKindLocal, nullptr));
  EXPECT_FALSE(audio->IsMixInputStarted());

  ASSERT_TRUE(audio->StartMixOutput(callback, kMixKindRemoteList, nullptr));
  for (const uint64_t uin : {1, 2, 1}) EXPECT_TRUE(audio->AddMixOutputUser(uin));
  for (const uint64_t uin : {3, 1}) EXPECT_TRUE(audio->RemoveMixOutputUser(uin));
  EXPECT_TRUE(audio->IsMixOutputStarted());
  EXPECT_TRUE(audio->RemoveMixOutputUser(2));
  EXPECT_FALSE(audio->IsMixOutputStarted());
  EXPECT_FALSE(engine->AddMixOutputUser(1)) << "the engine has stopped too";
}

}  // namespace
}  // namespace veltro::test
