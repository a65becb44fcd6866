/*
 * Plays steady tones into a sound server's sinks and tells by pitch which device a call is
 * capturing. `Call` hands the media that the host sends up to a bare engine, and records the sink
 * this engine plays into, so a tone in the recording has passed through the host's capture and the
 * other engine's playback. The tests plug, unplug or select devices, then wait for the pitch, the
 * sink's state or the selection to follow.
 */
#include <gmock/gmock.h>

#include <optional>

#include "tests/avox/engine_rig.h"
#include "tests/client/support/test_host.h"
#include "tests/support/resources.h"
#include "tests/support/sound_server.h"

namespace veltro::test {
namespace {

using namespace av;
using testing::UnorderedElementsAre;

// The appended NUL counts toward the string's length, and ids are compared whole, so an id without
// it would not match. The source is the sink's monitor: a tone played into the sink is what this
// microphone picks up.
std::string Microphone(const std::string& sink) { return "pulse-source:" + sink + ".monitor" + '\0'; }
std::string Speaker(const std::string& sink) { return "pulse-sink:" + sink + '\0'; }

bool IsPlayedInto(SoundServer& server, const std::string& sink) {
  // `[^\n]*` keeps the match on the sink's own line, so another sink that is running does not
  // count.
  return testing::Value(server.Control({"list", "short", "sinks"}), testing::ContainsRegex(sink + "[^\n]*RUNNING"));
}

// The host, and Ann, a bare engine whose speaker is the sink "ann".
class Call {
 public:
  explicit Call(SoundServer& server) : recorder_(server.Record("ann")) {
    EXPECT_TRUE(ann_->SelectDeviceByID(AudioDirection::kPlayback, "pulse-sink:ann"));
    EXPECT_TRUE(ann_->Start(AvoxSide::kAudioPlayback));
    EXPECT_TRUE(host_.Join() && host_.AddMember(kAnn));
    host_.context()->GetAudioCtrl()->EnableNS(false);  // it would take a steady tone for noise
    audio().SetDeviceOperationCallback(
        [](AVDeviceMgr*, AVDeviceMgr::DeviceOperation, const std::string& id, int result, void* self) {
          if (result == AV_OK) static_cast<Call*>(self)->done_.push_back(id);
        },
        this);
    audio().SetDeviceDetectCallback(
        [](AVDeviceMgr*, DetectedDeviceInfo* info, bool*, void* self) {
          if (info->is_added) static_cast<Call*>(self)->added.Add(info->id);
          if (!info->is_added && info->was_selected) static_cast<Call*>(self)->lost.Add(info->id);
        },
        this);
  }
  // `done_` is declared after `host_` and so is destroyed before it; the context, whose callback
  // writes there through a bare `this`, has to end first.
  ~Call() { host_.DestroyContext(); }

  AVDeviceMgr& audio() { return *host_.context()->GetAudioDeviceMgr(); }

  bool SelectInput(const std::string& id, bool on = true) { return Completes(id, audio().SelectInputDevice(id, on)); }
  bool SelectOutput(const std::string& id) { return Completes(id, audio().SelectOutputDevice(id, true)); }

  // Each look first feeds the engine every packet that waits, then judges only the last 200 ms, so
  // a tone from before a switch drops out. With `AnnHears(600, 1000)`, amplitudes of 5000 and 300
  // pass, while 5000 and 800 keep it waiting.
  bool AnnHears(double pitch, std::optional<double> but_not = {}) {
    return WaitUntil([&] {
      while (const auto packet = host_.server().Await(service::cmd::kMediaUp, 0ms)) {
        ann_->InputPacket(packet->uin, 0, packet->body, packet->uin);
      }
      const Sound heard = SoundServer::Heard(*recorder_).Tail(200ms);
      return ToneAmplitude(heard, pitch) > 4000 && (!but_not || ToneAmplitude(heard, *but_not) < 500);
    });
  }

  Recorder<std::string> added, lost;

 private:
  // AV_OK alone is not enough: the callback must also report the id, and it records successes
  // only, so a failed operation ends as false.
  bool Completes(const std::string& id, int answer) {
    done_.clear();
    return answer == AV_OK && WaitUntil([&] { return testing::Value(done_, testing::Contains(id)); });
  }

  const std::unique_ptr<ChildProcess> recorder_;
  EngineRig ann_;
  TestHost host_;
  std::vector<std::string> done_;
};

TEST(SoundServerCall, GoesOnWithTheDefaultDevicesWhenTheHeadsetIsUnplugged) {
  SoundServer server({"built_in", "desk", "headset_in", "headset_out", "ann"});
  server.Control({"set-default-source", "desk.monitor"});
  const auto at_headset = server.Play("headset_in", 600);
  const auto at_desk = server.Play("desk", 1000);
  // Counted once the players run and before the call exists, so that any surplus after the inner
  // block is the call's.
  const ptrdiff_t threads = ThreadCount();
  const ptrdiff_t descriptors = DescriptorCount();
  {
    Call call(server);
    ASSERT_TRUE(call.SelectInput(Microphone("headset_in")) && call.SelectOutput(Speaker("headset_out")));
    EXPECT_TRUE(call.AnnHears(600, 1000));
    EXPECT_FALSE(IsPlayedInto(server, "built_in"));

    server.Unplug("headset_in");
    server.Unplug("headset_out");
    // A sink brings both a speaker and a microphone, but `lost` takes only those that were
    // selected: one of each here.
    EXPECT_THAT(call.lost.Take(2), UnorderedElementsAre(Microphone("headset_in"), Speaker("headset_out")));
    EXPECT_TRUE(call.AnnHears(1000, 600));
    EXPECT_TRUE(WaitUntil([&] { return IsPlayedInto(server, "built_in"); }));
  }
  EXPECT_EQ(DescriptorCount(), descriptors);
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }));
}

TEST(SoundServerCall, ANewSpeakersMonitorDoesNotReplaceTheMicrophone) {
  SoundServer server({"built_in", "desk", "ann"});
  Call call(server);
  const auto is_selected = [&](const std::string& id) { return call.audio().GetDeviceById(id)->IsSelected(); };
  ASSERT_TRUE(call.SelectInput(Microphone("desk")));

  server.Plug("headset");
  ASSERT_THAT(call.added.Take(2), UnorderedElementsAre(Microphone("headset"), Speaker("headset")));
  EXPECT_TRUE(is_selected(Speaker("headset")));
  EXPECT_TRUE(is_selected(Microphone("desk")));

  // A source of its own, not a sink's monitor, does take over as the microphone.
  server.Control({"load-module", "module-null-source", "source_name=boom"});
  const std::string boom = std::string("pulse-source:boom") + '\0';
  ASSERT_THAT(call.added.Take(1), UnorderedElementsAre(boom));
  EXPECT_TRUE(is_selected(boom));
}

TEST(SoundServerCall, IsAccompaniedByTheSystemOrByOneProgram) {
  SoundServer server({"built_in", "desk", "other", "ann"});
  const TempDir folder;
  const std::string program = folder / "player";
  // The copy gives the second player a path of its own, by which `SetSource` can pick it out from
  // the first.
  std::filesystem::copy_file(SoundServer::kPlayer, program);
  const auto on_default = server.Play("built_in", 600);
  const auto elsewhere = server.Play("other", 1000, program);
  Call call(server);
  auto& music = dynamic_cast<AVAccompanyDevice&>(*call.audio().GetDeviceById(DEVICE_ACCOMPANY));
  // Nothing plays into this sink, so the tones heard can only come from the accompaniment.
  ASSERT_TRUE(call.SelectInput(Microphone("desk")));

  music.SetSource("", "", AVAccompanyDevice::SOURCE_TYPE_SYSTEM);
  ASSERT_TRUE(call.SelectInput(DEVICE_ACCOMPANY));
  EXPECT_TRUE(call.AnnHears(600, 1000));

  ASSERT_TRUE(call.SelectInput(DEVICE_ACCOMPANY, false));
  music.SetSource(program, "", AVAccompanyDevice::SOURCE_TYPE_PROCESS);
  ASSERT_TRUE(call.SelectInput(DEVICE_ACCOMPANY));
  EXPECT_TRUE(call.AnnHears(1000, 600));
}

}  // namespace
}  // namespace veltro::test
