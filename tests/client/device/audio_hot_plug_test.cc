// Microphones and speakers that come and go.
#include "avox/virtual_devices.h"
#include "client/device/audio_notification.h"
#include "tests/client/device/device_fixture.h"
#include "zorsdk/common/work_task.h"

namespace veltro::test {
namespace {

using testing::AnyOf;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr AudioDirection kMic = AudioDirection::kCapture;
constexpr AudioDirection kSpeaker = AudioDirection::kPlayback;

class AudioHotPlug : public DeviceTest {
 protected:
  AudioHotPlug() { Listen(); }

  void Listen() {
    audio->SetDeviceDetectCallback(
        [](AVDeviceMgr*, DetectedDeviceInfo* info, bool* is_use, void* data) {
          auto& self = *static_cast<AudioHotPlug*>(data);
          EXPECT_TRUE(*is_use);
          *is_use = self.accept;
          self.detected.Add(Line(info->is_added       ? "added"
                                 : info->was_selected ? "lost in use"
                                                      : "lost",
                                 info->flow, info->id));
          if (self.on_detect) self.on_detect();
        },
        this);
  }

  static std::string Line(const std::string& what, int flow, const std::string& id) {
    return what + (flow == DetectedDeviceInfo::FLOW_INPUT ? " input " : " output ") + id;
  }
  static std::string Plug(AudioDirection direction, const std::string& description) {
    return avox::PlugVirtualDevice(direction, description) + '\0';
  }
  static void Unplug(AudioDirection direction, const std::string& id) {
    avox::UnplugVirtualDevice(direction, id.c_str());
  }

  bool accept = true;
  Recorder<std::string> detected;
  std::function<void()> on_detect;
};

TEST_F(AudioHotPlug, ANewMicrophoneTakesOverUnlessTheHostObjects) {
  ASSERT_EQ(audio.Select(MicId(440)), AV_OK);
  accept = false;
  Plug(kMic, "tone:1500");
  EXPECT_THAT(detected.Take(1), ElementsAre("added input " + MicId(1500)));
  EXPECT_THAT(audio.Inputs(), Contains(MicId(1500)));
  EXPECT_THAT(audio.Selected(), ElementsAre(MicId(440)));

  accept = true;
  Plug(kMic, "tone:2000");
  EXPECT_THAT(detected.Take(1), ElementsAre("added input " + MicId(2000)));
  EXPECT_EQ(audio.AwaitCompletion(), Completion{.id = MicId(2000)});
  EXPECT_THAT(audio.Selected(), ElementsAre(MicId(2000)));
  EXPECT_TRUE(IsHeard(2000));
}

TEST_F(AudioHotPlug, TheCallGoesOnWithoutAnUnpluggedMicrophone) {
  auto& mic = audio.Get<AVMicDevice>(MicId(700));
  ASSERT_EQ(audio.Select(MicId(700)), AV_OK);
  Unplug(kMic, MicId(700));
  EXPECT_THAT(detected.Take(1), ElementsAre("lost in use input " + MicId(700)));
  EXPECT_TRUE(IsHeard(440));  // the default
  EXPECT_THAT(audio.Selected(), IsEmpty());
  EXPECT_EQ(audio.Select(MicId(700)), AV_ERR_DEVICE_NOT_EXIST);
  EXPECT_FALSE(mic.IsSelected());  // the host's pointer is still good

  Plug(kMic, "tone:700");
  EXPECT_EQ(audio.AwaitCompletion(), Completion{.id = MicId(700)});
  EXPECT_TRUE(mic.IsSelected());
  EXPECT_TRUE(IsHeard(700));
}

TEST_F(AudioHotPlug, ASurvivorIsNotMistakenForItsNeighbour) {
  Unplug(kMic, MicId(440));
  ASSERT_EQ(audio.Select(MicId(700)), AV_OK);  // before the manager has heard of it
  EXPECT_TRUE(IsHeard(700));
  EXPECT_THAT(detected.Take(1), ElementsAre("lost input " + MicId(440)));

  accept = false;
  const std::string recorder = Plug(kSpeaker, "wav:" + (host.folder() / "speaker.wav").string());
  EXPECT_THAT(detected.Take(1), ElementsAre("added output " + recorder));
  ASSERT_EQ(audio.Select(SpeakerId("null:b")), AV_OK);
  Unplug(kSpeaker, SpeakerId("null:b"));  // the recorder moves to the index in use
  EXPECT_THAT(detected.Take(1), ElementsAre("lost in use output " + SpeakerId("null:b")));
  ASSERT_EQ(audio.Select(recorder), AV_OK);
  Peer ann(host, kAnn);
  ann.Talk(1200);
  EXPECT_TRUE(
      WaitUntil([&] { return ToneAmplitude(ReadWav(host.folder() / "speaker.wav").Tail(200ms), 1200) > 6000; }));
}

TEST_F(AudioHotPlug, ACompletionForADeviceThatHasGoneFreesItsKind) {
  // The engine cannot start the microphone until the manager has removed it.
  CKLEvent removed;
  const CZorWorkTaskHelper work_task;
  work_task.get()->PushTask([&] { removed.Wait(kPatience); });
  ASSERT_EQ(audio->SelectInputDevice(MicId(700), true), AV_OK);
  Unplug(kMic, MicId(700));
  EXPECT_TRUE(WaitUntil([&] { return !audio->GetDeviceById(MicId(700)); }));
  removed.Post();

  EXPECT_EQ(audio.AwaitCompletion(), (Completion{.id = MicId(700), .result = AV_ERR_FAILED}));
  EXPECT_EQ(audio.Select(MicId(440)), AV_OK);
}

TEST_F(AudioHotPlug, AStopThatNamesNoDeviceFreesItsKindAlone) {
  ASSERT_EQ(host.Exit(), AV_OK);
  Unplug(kSpeaker, SpeakerId("null:a"));
  Unplug(kSpeaker, SpeakerId("null:b"));
  const std::string broken = Plug(kSpeaker, "wav:" + (host.folder() / "no folder/speaker.wav").string());
  Enter();
  EXPECT_EQ(audio.Select(broken), AV_ERR_FAILED);
  ASSERT_EQ(audio->SelectOutputDevice(broken, false), AV_OK);
  EXPECT_EQ(audio.AwaitCompletion().oper, AVDeviceMgr::DEVICE_OPERATION_STOP);
  EXPECT_EQ(audio.Select(broken), AV_ERR_FAILED);

  // With the microphone's stop held up behind it, that stop frees the speaker's kind alone.
  ASSERT_EQ(audio.Select(MicId(440)), AV_OK);
  CKLEvent release;
  const CZorWorkTaskHelper work_task;
  ASSERT_EQ(audio->SelectOutputDevice(broken, false), AV_OK);
  work_task.get()->PushTask([&] { release.Wait(kPatience); });
  ASSERT_EQ(audio->SelectInputDevice(MicId(440), false), AV_OK);
  const Completion unnamed{.oper = AVDeviceMgr::DEVICE_OPERATION_STOP, .id = std::string(1, '\0')};
  EXPECT_THAT(audio.completions.Take(1), Contains(unnamed));  // settling would wait for the release
  EXPECT_EQ(audio->SelectInputDevice(MicId(700), true), AV_ERR_EXCLUSIVE_OPERATION);
  release.Post();
  const Completion mic_stopped{.oper = AVDeviceMgr::DEVICE_OPERATION_STOP, .id = MicId(440)};
  ASSERT_TRUE(WaitUntil([&] { return std::ranges::count(audio.completions.all(), mic_stopped) > 0; }));
  Settle();
  EXPECT_THAT(audio.completions.Take(), Each(AnyOf(unnamed, mic_stopped)));
  EXPECT_EQ(audio.Select(MicId(700)), AV_OK);
  EXPECT_EQ(audio.Select(broken), AV_ERR_FAILED);
}

// A deselection chooses no device and then stops, and the engine reports both: each kind waits for its own two.
TEST_F(AudioHotPlug, AStopThatNamesNoDeviceIsNotTakenForTheOtherKinds) {
  ASSERT_EQ(host.Exit(), AV_OK);
  for (const int pitch : {440, 700, 1200}) Unplug(kMic, MicId(pitch));
  Unplug(kSpeaker, SpeakerId("null:a"));
  Unplug(kSpeaker, SpeakerId("null:b"));
  const std::string speaker = Plug(kSpeaker, "wav:" + (host.folder() / "no folder/speaker.wav").string());
  const std::string mic = Plug(kMic, "wav:" + (host.folder() / "missing.wav").string());
  Enter();
  // Neither stream ever runs, so no stop names a device.
  EXPECT_EQ(audio.Select(speaker), AV_ERR_FAILED);
  EXPECT_EQ(audio.Select(mic), AV_ERR_FAILED);

  CKLEvent speaker_stops, mic_stops;
  const CZorWorkTaskHelper work_task;
  work_task.get()->PushTask([&] { speaker_stops.Wait(kPatience); });
  ASSERT_EQ(audio->SelectOutputDevice(speaker, false), AV_OK);
  work_task.get()->PushTask([&] { mic_stops.Wait(kPatience); });
  ASSERT_EQ(audio->SelectInputDevice(mic, false), AV_OK);
  speaker_stops.Post();
  const Completion unnamed{.oper = AVDeviceMgr::DEVICE_OPERATION_STOP, .id = std::string(1, '\0')};
  EXPECT_THAT(audio.completions.Take(2), ElementsAre(unnamed, unnamed));  // settling would wait for the microphone
  EXPECT_EQ(audio->SelectInputDevice(mic, true), AV_ERR_EXCLUSIVE_OPERATION);
  EXPECT_EQ(audio->SelectOutputDevice(speaker, true), AV_OK);

  mic_stops.Post();
  ASSERT_TRUE(WaitUntil([&] { return audio.completions.size() >= 3; }));
  Settle();
  const Completion speaker_failed{.id = speaker, .result = AV_ERR_FAILED};
  const std::vector<Completion> rest = audio.completions.Take();
  ASSERT_GE(rest.size(), 3u);
  EXPECT_THAT(std::vector(rest.begin(), rest.begin() + 2), ElementsAre(unnamed, unnamed));
  EXPECT_THAT(std::vector(rest.begin() + 2, rest.end()), Each(speaker_failed));  // a failed start may be tried twice
  EXPECT_EQ(audio.Select(mic), AV_ERR_FAILED);
}

// A microphone starts, and is reported, again for the second of a selection's requests, and a speaker that cannot be
// opened is tried again: an operation begun from the first report is not ended by the late one.
TEST_F(AudioHotPlug, ALateStartDoesNotEndTheOperationBegunFromTheFirst) {
  accept = false;
  const std::string broken = Plug(kSpeaker, "wav:" + (host.folder() / "no folder/speaker.wav").string());
  EXPECT_THAT(detected.Take(1), ElementsAre("added output " + broken));
  const auto operate = [&](const std::string& id, bool is_select) {
    return id.starts_with("virtual-speaker") ? audio->SelectOutputDevice(id, is_select)
                                             : audio->SelectInputDevice(id, is_select);
  };
  const Completion stopped{.oper = AVDeviceMgr::DEVICE_OPERATION_STOP, .id = MicId(440)};
  const struct {
    const char* what;
    std::string first;
    std::string second;
    bool second_selects;
    std::string third;  // of the same kind
    std::vector<Completion> completions;
  } kCases[] = {
      {"another microphone",
       MicId(440),
       MicId(700),
       true,
       MicId(1200),
       {{.id = MicId(440)}, {.id = MicId(440)}, {.id = MicId(700)}, {.id = MicId(700)}}},
      {"no microphone",
       MicId(440),
       MicId(440),
       false,
       MicId(700),
       {{.id = MicId(440)}, {.id = MicId(440)}, stopped, stopped}},
      {"another speaker",
       broken,
       SpeakerId("null:a"),
       true,
       SpeakerId("null:b"),
       {{.id = broken, .result = AV_ERR_FAILED}, {.id = broken, .result = AV_ERR_FAILED}, {.id = SpeakerId("null:a")}}},
  };
  const CZorWorkTaskHelper work_task;
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    // Both of the first selection's requests reach the engine together, and both of its reports are queued before the
    // host hears the first.
    CKLEvent first_held, first_answered, second_held;
    work_task.get()->PushTask([&] { first_held.Wait(kPatience); });
    ASSERT_EQ(operate(row.first, true), AV_OK);
    work_task.get()->PushTask([&] { first_answered.Post(); });
    first_held.Post();
    ASSERT_TRUE(first_answered.Wait(kPatience));

    int second = -1;
    audio.on_completion = [&] {
      if (second != -1) return;
      work_task.get()->PushTask([&] { second_held.Wait(kPatience); });
      second = operate(row.second, row.second_selects);
    };
    ASSERT_TRUE(WaitUntil([&] { return audio.completions.size() >= 2; }));
    EXPECT_EQ(second, AV_OK);
    EXPECT_EQ(operate(row.third, true), AV_ERR_EXCLUSIVE_OPERATION)
        << "the second operation has not reached the engine";

    second_held.Post();
    ASSERT_TRUE(WaitUntil([&] { return audio.completions.size() >= row.completions.size(); }));
    Settle();
    EXPECT_EQ(audio.completions.Take(), row.completions);
    audio.on_completion = nullptr;
    EXPECT_EQ(audio.Select(row.third), AV_OK);
  }
}

// A microphone's or speaker's deselection is over at the second of its two stop reports, not at the first.
TEST_F(AudioHotPlug, ADeselectionIsOverAtItsSecondStop) {
  const struct {
    const char* what;
    bool is_output;
    std::string deselected;
    std::string next;
  } kCases[] = {
      {"microphone", false, MicId(440), MicId(700)},
      {"speaker", true, SpeakerId("null:a"), SpeakerId("null:b")},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    const auto select = row.is_output ? &AVDeviceMgr::SelectOutputDevice : &AVDeviceMgr::SelectInputDevice;
    ASSERT_EQ(audio.Select(row.deselected), AV_OK);
    std::vector<int> answers;  // of a selection from inside each stop report
    audio.on_completion = [&] {
      if (answers.size() < 2) answers.push_back((audio.operator->()->*select)(row.next, true));
    };
    ASSERT_EQ((audio.operator->()->*select)(row.deselected, false), AV_OK);
    ASSERT_TRUE(WaitUntil([&] { return answers.size() == 2; }));
    Settle();
    audio.on_completion = nullptr;
    const Completion stopped{.oper = AVDeviceMgr::DEVICE_OPERATION_STOP, .id = row.deselected};
    const std::vector<Completion> all = audio.completions.Take();
    ASSERT_GE(all.size(), 3u);
    EXPECT_THAT(std::vector(all.begin(), all.begin() + 2), ElementsAre(stopped, stopped));
    EXPECT_THAT(std::vector(all.begin() + 2, all.end()), Each(Completion{.id = row.next}));
    EXPECT_THAT(answers, ElementsAre(AV_ERR_EXCLUSIVE_OPERATION, AV_OK));
  }
}

TEST_F(AudioHotPlug, ALooseContactLeavesATrueList) {
  accept = false;
  for (int round = 0; round < 20; ++round) {
    Unplug(kMic, MicId(700));
    Plug(kMic, "tone:700");
    RunPendingCalls(0);
  }
  Unplug(kMic, MicId(700));
  const std::string last = "added output " + Plug(kSpeaker, "null:last");
  ASSERT_TRUE(WaitUntil([&] { return testing::Value(detected.all(), Contains(last)); }));
  EXPECT_THAT(audio.Inputs(), ElementsAre(DEVICE_MIX_INPUT, DEVICE_ACCOMPANY, MicId(440), MicId(1200)));
}

TEST_F(AudioHotPlug, TheHostMayDestroyTheContextFromItsCallback) {
  on_detect = [&] { host.DestroyContext(); };
  Plug(kMic, "tone:1500");
  Plug(kMic, "tone:2000");
  ASSERT_TRUE(WaitUntil([&] { return !host.context(); }));
  Settle();
  EXPECT_EQ(detected.size(), 1u);
  EXPECT_EQ(audio.completions.size(), 0u);
}

TEST(AudioNotification, ARepeatedNoticeIsPassedOnOnce) {
  struct Owner final : AVDetectDelegate {
    void OnNewDeviceAdded(int, const std::string& name, const std::string&) override { lines.Add("+" + name); }
    void OnCurrentDeviceUnuseable(int, const std::string& name, const std::string&) override { lines.Add("-" + name); }
    void OnDefaultDeviceChanged(int, const std::string& name, const std::string&) override { lines.Add("*" + name); }
    Recorder<std::string> lines;
  } owner;
  const CZelvoDeviceNotification notification(owner);

  using enum os::EndpointChange;
  for (const auto change : {kActive, kActive, kInactive, kInactive, kActive, kInactive}) {
    os::PublishEndpointChange(change, {os::DataFlow::kCapture, "id", "mic"});
  }
  for (const auto change : {kInactive, kDefault})
    os::PublishEndpointChange(change, {os::DataFlow::kRender, "id", "out"});
  EXPECT_THAT(owner.lines.Take(6), ElementsAre("+mic", "-mic", "+mic", "-mic", "-out", "*out"));
}

}  // namespace
}  // namespace veltro::test
