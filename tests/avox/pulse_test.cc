/*
 * Runs the audio engine against a sound server that the fixture sets up anew for each test, with
 * the sinks built_in and usb and a monitor source for each. A test picks devices by id, then
 * plays, plugs, kills or stalls on the server's side and checks what the engine lists, reports or
 * lets be heard. Server and engine work at their own pace, so what comes later is awaited with
 * WaitUntil or Take. Virtual devices are plugged apart from the fixture, so a test that plugs one
 * unplugs it again.
 */
#include <unistd.h>

#include <csignal>

#include "avox/pulse_devices.h"
#include "avox/virtual_devices.h"
#include "keel/thread.h"
#include "os/audio_endpoints.h"
#include "tests/avox/engine_rig.h"
#include "tests/support/refused_threads.h"
#include "tests/support/resources.h"
#include "tests/support/sound_server.h"

namespace veltro::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

constexpr AudioDirection kIn = AudioDirection::kCapture;
constexpr AudioDirection kOut = AudioDirection::kPlayback;
constexpr AvoxSide kCapture = AvoxSide::kAudioCapture;
constexpr AvoxSide kPlayback = AvoxSide::kAudioPlayback;

// The number of ids found so far is the next index to ask for, so the list ends at the first index
// that has no device.
std::vector<std::string> Ids(const EngineRig& rig, AudioDirection direction) {
  std::vector<std::string> ids;
  while (const auto device = rig->GetDeviceInfo(direction, ids.size())) ids.push_back(device->id);
  return ids;
}

// Stops at the first step that fails, capture before playback, so a false return can leave capture
// running. Some tests repeat it through WaitUntil until the whole succeeds.
bool StartOn(const EngineRig& rig, const std::string& source, const std::string& sink) {
  return rig->SelectDeviceByID(kIn, "pulse-source:" + source) && rig->Start(kCapture) &&
         rig->SelectDeviceByID(kOut, "pulse-sink:" + sink) && rig->Start(kPlayback);
}

// Looks at the last 100 ms alone, again and again, so that sound from before a change of volume
// has time to pass. An eighth either way is allowed: 7168 to 9216 for 8192.
bool Hears(const ChildProcess& recorder, double pitch, double amplitude) {
  return WaitUntil([&] {
    return std::abs(ToneAmplitude(SoundServer::Heard(recorder).Tail(100ms), pitch) - amplitude) < amplitude / 8;
  });
}

class Pulse : public testing::Test {
 protected:
  SoundServer server_{{"built_in", "usb"}};
};

TEST_F(Pulse, SoundGoesFromASourceToASinkAtTheSetVolumes) {
  // The tone goes into usb, is captured from its monitor, comes back through the engine to
  // built_in and is recorded there.
  const auto player = server_.Play("usb", 600);
  const auto recorder = server_.Record("built_in");
  EngineRig rig;
  rig.HearItself();
  ASSERT_TRUE(StartOn(rig, "usb.monitor", "built_in"));
  EXPECT_TRUE(Hears(*recorder, 600, 8192));
  // Both halvings act on the same sound: 8192 / 2 / 2 is the 2048 awaited next.
  rig->SetVolume(kIn, kAvoxMaxVolume / 2);
  rig->SetVolume(kOut, kAvoxMaxVolume / 2);
  EXPECT_TRUE(Hears(*recorder, 600, 2048));
  // Unless it is asked for less, the server buffers two seconds.
  EXPECT_THAT(server_.Control({"list", "sinks"}), HasSubstr("configured 10000 usec"));

  rig->Stop(kCapture);
  rig->Stop(kPlayback);
  EXPECT_TRUE(WaitUntil([&] {
    return !testing::Value(server_.Control({"list", "sinks"}), HasSubstr("configured 10000 usec"));
  }));
}

TEST_F(Pulse, TheDefaultIsTheServersUnlessThereIsAVirtualDevice) {
  EngineRig rig;
  EXPECT_THAT(Ids(rig, kIn), ElementsAre("pulse-source:built_in.monitor", "pulse-source:usb.monitor"));
  EXPECT_THAT(Ids(rig, kOut), ElementsAre("pulse-sink:built_in", "pulse-sink:usb"));
  EXPECT_EQ(rig->GetDeviceInfo(kOut, 1)->name, "The-usb");

  EngineRig chooser;
  // The chooser names its devices and the rig names none, so a new default of the server may move
  // the rig but not the chooser.
  ASSERT_TRUE(StartOn(chooser, "built_in.monitor", "built_in"));
  server_.Control({"set-default-sink", "usb"});
  server_.Control({"set-default-source", "usb.monitor"});
  // News of the new default can reach the engine after the command has returned, so the start is
  // repeated until it lands on the new source.
  EXPECT_TRUE(WaitUntil([&] { return rig->Start(kCapture) && rig->GetDeviceID(kIn) == "pulse-source:usb.monitor"; }));
  EXPECT_TRUE(rig->Start(kPlayback) && chooser->Start(kPlayback));
  EXPECT_EQ(rig->GetDeviceID(kOut), "pulse-sink:usb");
  EXPECT_EQ(chooser->GetDeviceID(kOut), "pulse-sink:built_in");

  // A virtual device is listed first and goes before the server's default for an engine that chose
  // nothing.
  const std::string null = avox::PlugVirtualDevice(kOut, "null");
  EXPECT_THAT(Ids(rig, kOut), ElementsAre(null, "pulse-sink:built_in", "pulse-sink:usb"));
  EXPECT_TRUE(rig->Start(kPlayback));
  EXPECT_EQ(rig->GetDeviceID(kOut), null);
  avox::UnplugVirtualDevice(kOut, null);
}

TEST_F(Pulse, AListenerHearsOfChangesWithoutAnEngine) {
  using enum os::EndpointChange;
  using Change = std::pair<os::EndpointChange, os::AudioEndpoint>;
  const os::AudioEndpoint dock{os::DataFlow::kRender, "pulse-sink:dock", "The-dock"};
  const os::AudioEndpoint monitor{os::DataFlow::kCapture, "pulse-source:dock.monitor", "Monitor of The-dock"};
  const os::AudioEndpoint usb{os::DataFlow::kRender, "pulse-sink:usb", "The-usb"};
  // Set before the watcher exists: a source left to the server's choice could follow the default
  // sink and add a second change to the one expected after it.
  server_.Control({"set-default-source", "built_in.monitor"});
  Recorder<Change> changes;
  // Declared before the watcher, so that it outlives it. The engine that comes and goes below must
  // not end the watching.
  const avox::SoundServerUse use;
  const os::AudioEndpointWatcher watcher([&](auto change, const auto& endpoint) { changes.Add({change, endpoint}); });
  { const EngineRig passing; }

  server_.Plug("dock");
  EXPECT_THAT(changes.Take(2), UnorderedElementsAre(Change(kActive, dock), Change(kActive, monitor)));
  server_.Control({"set-default-sink", "usb"});
  EXPECT_THAT(changes.Take(1), ElementsAre(Change(kDefault, usb)));
  server_.Unplug("dock");
  EXPECT_THAT(changes.Take(2), UnorderedElementsAre(Change(kInactive, dock), Change(kInactive, monitor)));
}

TEST_F(Pulse, AnUnpluggedDefaultIsReportedAndCanBeReplacedAtOnce) {
  server_.Control({"set-default-sink", "usb"});
  server_.Control({"set-default-source", "usb.monitor"});
  EngineRig rig;
  // Each side's own thread brings its event.
  rig.on_event = [&](uint32_t) {
    EXPECT_TRUE(rig->ReselectDevice(klthread_getname() == std::string("AvoxCapture") ? kIn : kOut));
  };
  ASSERT_TRUE(rig->Start(kCapture) && rig->Start(kPlayback));
  server_.Unplug("usb");
  EXPECT_THAT(rig.events.Take(2),
              UnorderedElementsAre(EngineEvent{kAvoxEventDeviceLost, kAvoxLostCapture, "pulse-source:usb.monitor"},
                                   EngineEvent{kAvoxEventDeviceLost, kAvoxLostPlayback, "pulse-sink:usb"}));
  EXPECT_EQ(rig->GetDeviceID(kOut), "pulse-sink:built_in");
  // A tone on built_in raises the capture volume only if that side really runs on its replacement,
  // built_in.monitor.
  const auto player = server_.Play("built_in", 600);
  EXPECT_TRUE(WaitUntil([&] { return rig->GetDynamicVolume(kIn) > 500; }));
}

TEST_F(Pulse, AServerThatDiesTakesOnlyItsOwnDevicesAndMayComeBack) {
  EngineRig rig;
  // This device does not belong to the server, so ReselectDevice still finds it when the server is
  // dead.
  const std::string null = avox::PlugVirtualDevice(kOut, "null");
  ASSERT_TRUE(StartOn(rig, "usb.monitor", "usb"));
  server_.Kill();
  EXPECT_THAT(rig.events.Take(2), Contains(EngineEvent{kAvoxEventDeviceLost, kAvoxLostPlayback, "pulse-sink:usb"}));
  EXPECT_THAT(Ids(rig, kIn), IsEmpty());
  EXPECT_TRUE(rig->ReselectDevice(kOut));
  EXPECT_EQ(rig->GetDeviceID(kOut), null);

  server_.Start();
  EXPECT_TRUE(WaitUntil([&] { return StartOn(rig, "usb.monitor", "usb"); }));
  avox::UnplugVirtualDevice(kOut, null);
}

// A fault of the connection's own thread, such as want of memory, would end the host: the connection ends as when the
// server goes, for good, and one line says why.
TEST_F(Pulse, AConnectionWhoseThreadFailsEndsAsWhenTheServerGoesAndSaysWhy) {
  const RecordedFaults faults;
  EngineRig rig;
  ASSERT_TRUE(StartOn(rig, "usb.monitor", "usb"));
  {
    // The line is awaited within this scope, so that the thread has failed before the failures are
    // called off.
    const FailedThreadsNamed failed("PulseAudio");
    EXPECT_THAT(faults.Take(1), ElementsAre("The sound server's connection stopped: Cannot allocate memory"));
  }
  EXPECT_THAT(rig.events.Take(2), Contains(EngineEvent{kAvoxEventDeviceLost, kAvoxLostPlayback, "pulse-sink:usb"}));
  // The server still runs here: the list is empty because the connection has ended.
  EXPECT_THAT(Ids(rig, kIn), IsEmpty());
}

TEST_F(Pulse, AServerThatWasAbsentIsLookedForByTheNextEngine) {
  server_.Kill();
  const ptrdiff_t threads = ThreadCount();
  const EngineRig rig;
  // An engine that finds no server must leave no thread behind that waits for one.
  EXPECT_LE(ThreadCount(), threads);
  EXPECT_FALSE(rig->Start(kPlayback));

  server_.Start();
  const EngineRig next;
  // It is the older rig that starts, not the new one: what the next engine found serves both.
  EXPECT_TRUE(StartOn(rig, "usb.monitor", "usb"));
}

TEST_F(Pulse, AStalledServerHoldsUpNoStopAndIsLeftNoOpenMicrophone) {
  EngineRig rig;
  ASSERT_TRUE(StartOn(rig, "usb.monitor", "usb"));
  server_.Stall();
  // As the kernel sends it to each member of a process group that is left orphaned with a stopped member, to those of
  // this process's group that the test started: the stall outlasts it.
  for (const pid_t started : {getpid(), server_.pid()}) {
    if (getpgid(started) == getpgrp()) kill(started, SIGCONT);
  }
  rig->Stop(kCapture);
  // A start that gets no answer is given up and fails, though the server may still come upon the
  // request once it resumes.
  EXPECT_FALSE(rig->Start(kCapture));
  server_.Resume();

  // The server answers in order, so it has by now seen the start that was given up.
  ASSERT_TRUE(rig->SelectDeviceByID(kOut, "pulse-sink:built_in") && rig->Start(kPlayback));
  EXPECT_TRUE(WaitUntil([&] { return server_.Control({"list", "short", "source-outputs"}).empty(); }));
  EXPECT_THAT(rig.events.all(), IsEmpty());
  server_.Stall();  // for the engine's end
}

TEST_F(Pulse, AServerThatIsStalledFromTheStartIsListedWhenItAnswers) {
  server_.Stall();
  const EngineRig rig;
  EXPECT_THAT(Ids(rig, kOut), IsEmpty());
  server_.Resume();
  EXPECT_TRUE(WaitUntil([&] { return StartOn(rig, "usb.monitor", "usb"); }));
}

TEST_F(Pulse, NoThreadOrDescriptorOutlivesTheLastEngine) {
  const ptrdiff_t threads = ThreadCount();
  const ptrdiff_t descriptors = DescriptorCount();
  // The first round drops the engine at the end of the scope. The second drops its last reference
  // inside the event, on the thread that brings it.
  for (const bool from_inside_an_event : {false, true}) {
    EngineRig rig;
    kl::Guarded<CScopePtr<IAvox>> last;
    rig.on_event = [&](uint32_t) { last.Set(nullptr); };
    ASSERT_TRUE(StartOn(rig, "built_in.monitor", "usb"));
    if (!from_inside_an_event) continue;
    // The reference moves to `last` and leaves the rig none, so that clearing `last` in the event
    // ends the engine.
    last.Set(std::exchange(rig.engine, nullptr));
    // Capture runs on built_in.monitor, so the loss of usb brings one event, that of playback.
    server_.Unplug("usb");
    ASSERT_EQ(rig.events.Take(1).size(), 1);
    kl::JoinOrphanThreads();
  }
  EXPECT_EQ(DescriptorCount(), descriptors);
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }));
}

}  // namespace
}  // namespace veltro::test
