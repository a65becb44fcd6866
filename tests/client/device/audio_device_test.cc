// The audio devices, through the exported interface.
#include <memory>
#include <thread>

#include "avox/audio_side.h"
#include "client/device/audio_device_mgr.h"
#include "client/device/mix_devices.h"
#include "tests/client/device/counting_audio_logic.h"
#include "tests/client/device/device_fixture.h"
#include "zorsdk/common/work_task.h"

namespace veltro::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using AudioDevices = DeviceTest;

// What a mix device hands to the host.
class MixListener {
 public:
  explicit MixListener(AVMixDevice& device) {
    device.SetPreviewCallback(
        [](AudioFrame* frame, void* self) {
          const auto* const samples = reinterpret_cast<const int16_t*>(frame->data);
          static_cast<MixListener*>(self)->sounds_.With([&](auto& sounds) {
            Sound& sound = sounds[frame->identifier];
            sound.rate = frame->desc.value1;
            sound.channels = frame->desc.value2;
            sound.Append({samples, frame->data_size / sizeof(int16_t)});
          });
        },
        this);
  }

  [[nodiscard]] bool Hears(const std::string& identifier, double pitch) {
    return WaitUntil([&] { return ToneAmplitude(sounds_.Get()[identifier].Tail(200ms), pitch) > 6000; });
  }

  // Who was heard since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> identifiers;
    for (const auto& [identifier, sound] : sounds_.Exchange({})) identifiers.push_back(identifier);
    return identifiers;
  }

 private:
  kl::Guarded<std::map<std::string, Sound>> sounds_;
};

TEST_F(AudioDevices, AreListedInsideARoomOnly) {
  EXPECT_THAT(audio.Inputs(), ElementsAre(DEVICE_MIX_INPUT, DEVICE_ACCOMPANY, MicId(440), MicId(700), MicId(1200)));
  EXPECT_THAT(audio.Outputs(), ElementsAre(DEVICE_MIX_OUTPUT, SpeakerId("null:a"), SpeakerId("null:b")));
  EXPECT_EQ(audio->GetInputDevice(-1), nullptr);
  EXPECT_EQ(audio->GetOutputDevice(3), nullptr);

  AVDevice** found = nullptr;
  EXPECT_EQ(audio->GetDeviceByType(DEVICE_CAMERA, &found), 0);
  EXPECT_EQ(found, nullptr);
  ASSERT_EQ(audio->GetDeviceByType(DEVICE_PLAYER, &found), 2);
  const std::unique_ptr<AVDevice*[]> players(found);
  EXPECT_EQ(players[1], audio->GetDeviceById(SpeakerId("null:b")));

  audio->EnableInputDevice(true);
  EXPECT_FALSE(audio->IsInputDeviceEnabled());
  ASSERT_EQ(audio.Select(MicId(440)), AV_OK);

  ASSERT_EQ(host.Exit(), AV_OK);
  EXPECT_EQ(host.context()->GetAudioDeviceMgr()->GetInputDeviceCount(), 0);
  EXPECT_EQ(host.context()->GetAudioDeviceMgr()->SelectInputDevice(MicId(440), true), AV_ERR_ROOM_NOT_EXIST);
  Enter();
  EXPECT_THAT(audio.Selected(), IsEmpty());
  EXPECT_EQ(audio.Select(MicId(440)), AV_OK);
}

TEST_F(AudioDevices, SelectionIsRefused) {
  ASSERT_EQ(audio->SelectInputDevice(MicId(440), true), AV_OK);  // and is still under way below
  const struct {
    const char* why;
    bool is_output;
    std::string id;
    bool is_select;
    int result;
  } cases[] = {
      {"unknown", false, "nothing", true, AV_ERR_DEVICE_NOT_EXIST},
      {"without its NUL", false, MicId(700).c_str(), true, AV_ERR_DEVICE_NOT_EXIST},
      {"an output as an input", false, SpeakerId("null:a"), true, AV_ERR_DEVICE_NOT_EXIST},
      {"an input as an output", true, DEVICE_ACCOMPANY, true, AV_ERR_DEVICE_NOT_EXIST},
      {"selected already", false, MicId(440), true, AV_ERR_HAS_IN_THE_STATE},
      {"not selected", true, SpeakerId("null:a"), false, AV_ERR_HAS_IN_THE_STATE},
      {"its kind is busy", false, MicId(700), true, AV_ERR_EXCLUSIVE_OPERATION},
      {"it is busy itself", false, MicId(440), false, AV_ERR_EXCLUSIVE_OPERATION},
      {"no source", false, DEVICE_ACCOMPANY, true, AV_ERR_FAILED},
      {"no source, and not busy for that", false, DEVICE_ACCOMPANY, true, AV_ERR_FAILED},
  };
  for (const auto& c : cases) {
    const auto select = c.is_output ? &AVDeviceMgr::SelectOutputDevice : &AVDeviceMgr::SelectInputDevice;
    EXPECT_EQ((audio.operator->()->*select)(c.id, c.is_select), c.result) << c.why;
  }
  std::thread([&] { EXPECT_EQ(audio->SelectInputDevice(DEVICE_MIX_INPUT, true), AV_ERR_NOT_IN_MAIN_THREAD); }).join();

  EXPECT_THAT(audio.Selected(), ElementsAre(MicId(440)));
  EXPECT_EQ(audio.AwaitCompletion(), Completion{.id = MicId(440)});
}

TEST_F(AudioDevices, OneMicrophoneIsHeardAtItsVolume) {
  ASSERT_EQ(audio.Select(MicId(700)), AV_OK);
  EXPECT_TRUE(IsHeard(700));
  ASSERT_EQ(audio.Select(MicId(1200)), AV_OK);
  EXPECT_TRUE(IsHeard(1200));
  EXPECT_THAT(audio.Selected(), ElementsAre(MicId(1200)));
  EXPECT_FALSE(audio->GetDeviceById(MicId(700))->IsSelected());

  auto& mic = audio.Get<AVMicDevice>(MicId(1200));
  mic.SetVolume(50);
  EXPECT_TRUE(WaitUntil([&] { return std::abs(ToneAmplitude(Heard(), 1200) - 4096) < 400; }));
  EXPECT_EQ(mic.GetVolume(), 50u);
  EXPECT_TRUE(WaitUntil([&] { return mic.GetDynamicVolume() == 12; }));  // 4096 of 32768
  EXPECT_EQ(audio.Get<AVPlayerDevice>(SpeakerId("null:a")).GetVolume(), 100u);
  std::thread([&] { EXPECT_EQ(mic.GetVolume(), 0u); }).join();

  ASSERT_EQ(audio.Deselect(MicId(1200)), AV_OK);
  EXPECT_THAT(audio.Selected(), IsEmpty());
  EXPECT_EQ(mic.GetDynamicVolume(), 0u);
}

// While it lives, the next `count` starts of an audio device fail, as of a device that cannot be opened.
struct RefusedAudioStarts {
  explicit RefusedAudioStarts(int count) { avox::RefuseAudioStarts(count); }
  RefusedAudioStarts(const RefusedAudioStarts&) = delete;
  ~RefusedAudioStarts() { avox::RefuseAudioStarts(0); }
};

// A microphone or a speaker that cannot be opened at the first start of its selection is tried again, and opens: the
// host hears of both starts, the last that it opened, and the next selection of its kind is accepted.
TEST_F(AudioDevices, OneThatFailsItsFirstStartOpensAtTheNext) {
  const struct {
    const char* what;
    std::string id;
    bool is_output;
    std::string next;
  } kCases[] = {
      {"microphone", MicId(700), false, MicId(1200)},
      {"speaker", SpeakerId("null:b"), true, SpeakerId("null:a")},
  };
  const CZorWorkTaskHelper work_task;
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    const auto select = row.is_output ? &AVDeviceMgr::SelectOutputDevice : &AVDeviceMgr::SelectInputDevice;
    const RefusedAudioStarts refused(1);
    // Both of the selection's requests reach the engine together, as they do but where the engine is quicker than the
    // host.
    CKLEvent held;
    work_task.get()->PushTask([&] { held.Wait(kPatience); });
    ASSERT_EQ((audio.operator->()->*select)(row.id, true), AV_OK);
    held.Post();
    ASSERT_TRUE(WaitUntil([&] { return audio.completions.size() >= 2; }));
    Settle();
    EXPECT_THAT(audio.completions.Take(),
                ElementsAre(Completion{.id = row.id, .result = AV_ERR_FAILED}, Completion{.id = row.id}));
    const std::string line = "Audio device cannot be opened: " + row.id.substr(0, row.id.size() - 1) + ": refused";
    EXPECT_TRUE(WaitUntil([&] { return host.LogSoFar().find(line) != std::string::npos; }));
    if (!row.is_output) {
      EXPECT_TRUE(IsHeard(700));
    }
    EXPECT_EQ(audio.Select(row.next), AV_OK);
  }
}

TEST_F(AudioDevices, ReselectingTheSpeakerInUseCompletes) {
  ASSERT_EQ(audio.Select(SpeakerId("null:b")), AV_OK);
  audio->ClearSelectedDevice(true);
  EXPECT_THAT(audio.Selected(), IsEmpty());
  EXPECT_EQ(audio.Select(SpeakerId("null:b")), AV_OK);
  EXPECT_EQ(audio.Deselect(SpeakerId("null:b")), AV_OK);
}

TEST_F(AudioDevices, TheAccompanimentIsHeardWithTheMicrophone) {
  WriteWav(host.folder() / "song.wav", Tone(2000, kPatience, 8192, /*rate=*/8000));  // it is played only once
  auto& accompany = audio.Get<AVAccompanyDevice>(DEVICE_ACCOMPANY);
  accompany.SetSource("", host.folder() / "missing.wav", AVAccompanyDevice::SOURCE_TYPE_PROCESS);
  EXPECT_EQ(audio.Select(DEVICE_ACCOMPANY), AV_ERR_FAILED);
  ASSERT_EQ(audio.Deselect(DEVICE_ACCOMPANY), AV_OK);  // a failed start leaves the mark

  for (const auto& [set, read] : {std::pair{250u, 100u}, {1u, 0u}, {50u, 49u}}) {
    accompany.SetVolume(set);
    EXPECT_EQ(accompany.GetVolume(), read);
  }
  accompany.SetSource("", "", AVAccompanyDevice::SOURCE_TYPE_SYSTEM);
  EXPECT_EQ(accompany.GetVolume(), 100u);

  accompany.SetSource("", host.folder() / "song.wav", AVAccompanyDevice::SOURCE_TYPE_PROCESS);
  ASSERT_EQ(audio.Select(MicId(440)), AV_OK);
  ASSERT_EQ(audio.Select(DEVICE_ACCOMPANY), AV_OK);
  EXPECT_THAT(audio.Selected(), ElementsAre(MicId(440), DEVICE_ACCOMPANY));
  const auto is_heard_at = [&](double amplitude) {
    return WaitUntil([&] {
      const Sound heard = Heard();
      return ToneAmplitude(heard, 440) > 6000 && std::abs(ToneAmplitude(heard, 2000) - amplitude) < 400;
    });
  };
  EXPECT_TRUE(is_heard_at(4096));
  EXPECT_TRUE(WaitUntil([&] { return accompany.GetDynamicVolume() == 12; }));
  ASSERT_EQ(audio.Deselect(DEVICE_ACCOMPANY), AV_OK);
  EXPECT_TRUE(is_heard_at(0));
}

TEST_F(AudioDevices, EachMixRunsAndStopsOnItsOwn) {
  Peer ann(host, kAnn);
  ann.Talk(700);
  MixListener input(audio.Get<AVMixDevice>(DEVICE_MIX_INPUT)), output(audio.Get<AVMixDevice>(DEVICE_MIX_OUTPUT));
  ASSERT_TRUE(audio.Get<AVMixDevice>(DEVICE_MIX_OUTPUT).AddDevice("ann"));
  for (const std::string& id : {MicId(440), SpeakerId("null:a"), {DEVICE_MIX_INPUT}, {DEVICE_MIX_OUTPUT}}) {
    ASSERT_EQ(audio.Select(id), AV_OK);
  }
  EXPECT_TRUE(input.Hears(DEVICE_MIX_INPUT, 440));
  EXPECT_TRUE(output.Hears("ann", 700));

  ASSERT_EQ(audio.Deselect(DEVICE_MIX_INPUT), AV_OK);
  input.Take();
  output.Take();
  EXPECT_TRUE(output.Hears("ann", 700));
  EXPECT_THAT(input.Take(), IsEmpty());

  ASSERT_EQ(audio.Select(DEVICE_MIX_INPUT), AV_OK);
  ASSERT_EQ(audio.Deselect(DEVICE_MIX_OUTPUT), AV_OK);
  input.Take();
  output.Take();
  EXPECT_TRUE(input.Hears(DEVICE_MIX_INPUT, 440));
  EXPECT_THAT(output.Take(), IsEmpty());

  ASSERT_EQ(audio.Select(DEVICE_MIX_OUTPUT), AV_OK);
  host.DestroyContext();  // with both running
}

TEST_F(AudioDevices, TheMixOutputFollowsItsListWhileSelected) {
  Peer ann(host, kAnn), bob(host, kBob);
  ann.Talk(700);
  bob.Talk(1200);
  auto& mix = audio.Get<AVMixDevice>(DEVICE_MIX_OUTPUT);
  MixListener listener(mix);
  ASSERT_EQ(audio.Select(SpeakerId("null:a")), AV_OK);

  EXPECT_TRUE(mix.AddDevice("ann") && mix.AddDevice("stranger") && mix.AddDevice("ann"));
  EXPECT_THAT(mix.GetDeviceIdList(), ElementsAre("ann", "stranger"));
  EXPECT_EQ(audio.Select(DEVICE_MIX_OUTPUT), AV_ERR_ENDPOINT_TINY_ID_IS_NULL);
  EXPECT_TRUE(mix.RemoveDevice("stranger"));
  ASSERT_EQ(audio.Select(DEVICE_MIX_OUTPUT), AV_OK);
  EXPECT_TRUE(listener.Hears("ann", 700));
  EXPECT_THAT(listener.Take(), ElementsAre("ann"));

  EXPECT_TRUE(mix.RemoveDevice("ann"));  // the last one
  EXPECT_TRUE(mix.AddDevice("bob"));
  EXPECT_TRUE(listener.Hears("bob", 1200));
  listener.Take();  // a block of hers may have been under way
  EXPECT_TRUE(mix.AddDevice("bob"));
  EXPECT_THAT(mix.GetDeviceIdList(), ElementsAre("bob"));
  EXPECT_TRUE(listener.Hears("bob", 1200));
  EXPECT_THAT(listener.Take(), ElementsAre("bob"));

  EXPECT_FALSE(mix.AddDevice("cat"));  // not known yet
  Peer cat(host, kCat);
  cat.Talk(440);
  EXPECT_TRUE(mix.AddDevice("cat"));
  EXPECT_TRUE(listener.Hears("cat", 440));
  ASSERT_EQ(host.Exit(), AV_OK);
}

// A second manager over the room, so that the engine's side of its mix output can be counted.
TEST_F(AudioDevices, TheMixOutputGivesTheEngineEachListedMemberOnce) {
  Peer ann(host, kAnn);
  struct Inited final : IInitDeviceCallBack {
    void OnInitDeviceCallback(int) override { done = true; }
    bool done = false;
  };
  CountingDeviceHost counting(*dynamic_cast<AVDeviceMgrImpl&>(*audio.operator->()).host());
  const auto mgr = MakeRef<AVAudioDeviceMgrImpl>(counting);
  const auto inited = MakeRef<Inited>();
  ASSERT_EQ(mgr->Init(inited.get()), AV_OK);
  ASSERT_TRUE(WaitUntil([&] { return inited->done; }));
  ASSERT_EQ(audio.Select(SpeakerId("null:a")), AV_OK);
  auto& mix = dynamic_cast<AVMixDevice&>(*mgr->GetDeviceById(DEVICE_MIX_OUTPUT));
  std::atomic<int>& added = counting.audio_logic().added_users;

  EXPECT_TRUE(mix.AddDevice("ann") && mix.AddDevice("ann"));
  EXPECT_EQ(added, 0) << "not before the select";
  ASSERT_EQ(mgr->SelectOutputDevice(DEVICE_MIX_OUTPUT, true), AV_OK);
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(mix.AddDevice("ann"));
  EXPECT_EQ(added, 1);
  EXPECT_THAT(mix.GetDeviceIdList(), ElementsAre("ann"));
  mgr->Uninit();
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The engine's blocks, handed to the mix devices' callbacks as the engine would. Bob's name is known, but he has left.
TEST_F(AudioDevices, MixBlocksReachTheHostOnlyWhenTheyFit) {
  Peer ann(host, kAnn);
  ASSERT_TRUE(host.AddMember(kBob));
  host.server().RemoveMember(kTestRoom, kBob);
  ASSERT_TRUE(host.Await("endpoints 2 bob"));
  auto& input = audio.Get<AVMixInputDeviceImpl>(DEVICE_MIX_INPUT);
  auto& output = audio.Get<AVMixOutputDeviceImpl>(DEVICE_MIX_OUTPUT);
  MixListener input_listener(input), output_listener(output);
  const std::vector<int16_t> samples(960, 1000);
  const auto block = [&](uint32_t kind, uint64_t uin) {
    return MixAudio{.kind = kind, .uin = uin, .samples = samples, .sampleRate = 48000, .channels = 1};
  };

  const struct {
    const char* name;
    MixAudioCallback callback;
    void* device;
    MixAudio audio;
    int result;
    std::vector<std::string> heard;
  } kCases[] = {
      {"the local mix",
       &AVMixInputDeviceImpl::OnCaptureLocalMixAudioData,
       &input,
       block(kMixKindLocal, 0),
       AV_OK,
       {DEVICE_MIX_INPUT}},
      {"another kind of mix",
       &AVMixInputDeviceImpl::OnCaptureLocalMixAudioData,
       &input,
       block(kMixKindRemoteList, kAnn),
       AV_ERR_NOT_IMPLEMENTED,
       {}},
      {"a member's",
       &AVMixOutputDeviceImpl::OnCaptureRemoteListAudioData,
       &output,
       block(kMixKindRemoteList, kAnn),
       AV_OK,
       {"ann"}},
      {"a stranger's",
       &AVMixOutputDeviceImpl::OnCaptureRemoteListAudioData,
       &output,
       block(kMixKindRemoteList, 42),
       AV_ERR_INVALID_ARGUMENT,
       {}},
      {"of one who has left",
       &AVMixOutputDeviceImpl::OnCaptureRemoteListAudioData,
       &output,
       block(kMixKindRemoteList, kBob),
       AV_ERR_INVALID_ARGUMENT,
       {}},
      {"of one who has left, again",
       &AVMixOutputDeviceImpl::OnCaptureRemoteListAudioData,
       &output,
       block(kMixKindRemoteList, kBob),
       AV_ERR_INVALID_ARGUMENT,
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.callback(c.audio, c.device), c.result);
    std::vector<std::string> heard = input_listener.Take();
    for (std::string& identifier : output_listener.Take()) heard.push_back(std::move(identifier));
    EXPECT_EQ(heard, c.heard);
  }
  const std::string log = host.LogSoFar();
  EXPECT_EQ(Count(log, "sound of a member the room has not listed, tiny id = " + std::to_string(kBob)), 1u) << log;
}

}  // namespace
}  // namespace veltro::test
