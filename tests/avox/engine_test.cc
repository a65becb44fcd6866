/*
 * Tests the engine through its public interface, with virtual microphones and speakers in the
 * place of hardware. The fixture puts the device lists into two environment variables and
 * refreshes the device table; a rig then starts sides of an engine and records what comes out,
 * which some tests feed back in as received packets. The cases cover choosing and losing devices,
 * recordings cut short, threads that are refused or fail, and calls in flight while a sink or an
 * engine goes. Variables, table and fault report belong to the whole process, so the fixture sets
 * the lists again after each test.
 */
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>

#include "avox/virtual_devices.h"
#include "keel/fault_report.h"
#include "keel/thread.h"
#include "os/audio_endpoints.h"
#include "tests/avox/engine_rig.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/refused_threads.h"
#include "tests/support/resources.h"

namespace veltro::test {
namespace {

using testing::Contains;
using testing::ElementsAre;

constexpr AudioDirection kIn = AudioDirection::kCapture;
constexpr AudioDirection kOut = AudioDirection::kPlayback;
constexpr AvoxSide kCapture = AvoxSide::kAudioCapture;
constexpr AvoxSide kPlayback = AvoxSide::kAudioPlayback;

class Engine : public testing::Test {
 protected:
  // The rig and its engine exist before this body runs, so the engine has to find these devices
  // through the table afterwards.
  Engine() { SetDevices("tone,tone:880", "null"); }
  ~Engine() override { SetDevices("", ""); }

  static void SetDevices(const std::string& microphones, const std::string& speakers) {
    setenv(avox::kMicrophonesVariable, microphones.c_str(), 1);
    setenv(avox::kSpeakersVariable, speakers.c_str(), 1);
    avox::AudioDeviceTable::Instance().Refresh();
  }

  // Sends the rig's video to itself.
  void LoopVideo() {
    // The hook is set before the frame goes in, since the encoder's block may come at once. Both
    // sides are started by then, so that the block finds a receiver.
    rig_.on_block = [engine = rig_.engine.get()](ByteSpan block) { engine->InputPacket(1, 0, block, 1); };
    rig_->Start(AvoxSide::kVideoSend);
    rig_->Start(AvoxSide::kVideoReceive);
    rig_->InputFrame(kAvoxColorI420, MovingPicture(32, 32, 0), 32, 32, 0);
  }

  TempDir folder_;
  EngineRig rig_;
};

TEST_F(Engine, AWavMicrophoneIsHeardThroughAWavSpeaker) {
  WriteWav(folder_ / "in.wav", Tone(600, 100ms, 8000, 22050, 2));  // so short that it must loop
  SetDevices("wav:" + (folder_ / "in.wav").string(), "wav:" + (folder_ / "out.wav").string());
  EngineRig listener;
  rig_.on_block = [&](ByteSpan block) { listener->InputPacket(7, 0, block, 7); };
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(listener->Start(kPlayback));
  ASSERT_TRUE(rig_->Start(kCapture));

  EXPECT_TRUE(WaitUntil([&] { return rig_.blocks.size() >= 25; }));
  // 490 ms for 25 blocks is at least 19.6 ms a block on average. A device that handed over its
  // file as fast as it could be read would be done far sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 490ms);  // a device cannot be hurried
  // Only the last 200 ms are measured, so that whatever was recorded before the tone came through
  // does not count.
  EXPECT_TRUE(WaitUntil([&] { return std::abs(MeasurePitch(ReadWav(folder_ / "out.wav").Tail(200ms)) - 600) < 5; }));
  EXPECT_GT(rig_->GetDynamicVolume(kIn), 1000);
  rig_->Stop(kCapture);
  EXPECT_EQ(rig_->GetDynamicVolume(kIn), 0);

  // A restart adds to the recording.
  listener->Stop(kPlayback);
  const auto recorded = ReadWav(folder_ / "out.wav").duration();
  ASSERT_TRUE(listener->Start(kPlayback));
  // Not shorter is all that can be asked right after a start, when new sound need not have been
  // written yet. A file begun anew would be shorter.
  EXPECT_GE(ReadWav(folder_ / "out.wav").duration(), recorded);
}

TEST_F(Engine, TheDeviceInUseIsTheOneSelectedAndStaysReadable) {
  // Indexes count only the entries that give a device. `nonsense` and `tone:x` give none, so
  // `tone` is 0, `tone:880` is 1 and the WAV file is 2, listed although it does not exist.
  SetDevices("tone,nonsense,tone:x,tone:880,wav:/no/such.wav", "null");
  const AudioDeviceInfo second = rig_->GetDeviceInfo(kIn, 1).value();
  EXPECT_EQ(second.id, "virtual-microphone:tone:880");
  // The count is one past the last index, so it names no device.
  EXPECT_FALSE(rig_->GetDeviceInfo(kIn, rig_->GetDeviceCount(kIn)));
  EXPECT_EQ(rig_->GetDeviceID(kIn), "");

  EXPECT_TRUE(rig_->StartDevice(kCapture, {.nRecID = kAudioDeviceDefault}));
  EXPECT_EQ(rig_->GetDeviceID(kIn), rig_->GetDeviceInfo(kIn, 0)->id);

  // The selection outweighs the record, which may hold an id chosen earlier.
  EXPECT_TRUE(rig_->SelectDevice(kIn, 1));
  EXPECT_TRUE(rig_->StartDevice(kCapture, {.strRecID = "virtual-microphone:tone"}));
  EXPECT_TRUE(rig_->StopDevice(kCapture));
  EXPECT_FALSE(rig_->IsStreamStarted(kCapture));
  // The id outlives the stream: a stopped side still names the device it used last, here the
  // selected one and not the one in the record.
  EXPECT_EQ(rig_->GetDeviceID(kIn), second.id);

  // After each of these a start has to fail, although device 1 was selected and in use just
  // before: a bad choice does not fall back on an earlier good one. The record names no device
  // either, so it cannot help.
  const std::function<void()> kBadChoices[] = {
      [&] { EXPECT_FALSE(rig_->SelectDevice(kIn, 1000)); },
      [&] { EXPECT_FALSE(rig_->SelectDeviceByID(kIn, "virtual-speaker:null")); },
      [&] { EXPECT_TRUE(rig_->SelectDevice(kIn, 2)); },  // listed, but its file is missing
      [&] { rig_->SelectDevice(kIn, kAudioDeviceNone); },
  };
  for (const auto& choose : kBadChoices) {
    choose();
    EXPECT_FALSE(rig_->StartDevice(kCapture, {.nRecID = kAudioDeviceNone}));
    EXPECT_FALSE(rig_->IsStarted(kCapture));
  }
}

// Global, because the fault report is a plain function with no state of its own.
Recorder<std::string> g_faults;

// Returning true says that the line has reached somebody, which settles that entry.
bool RecordFault(const std::string& line) {
  g_faults.Add(line);
  return true;
}

TEST_F(Engine, AListEntryThatGivesNoDeviceIsReportedOnceForEachValueOfItsList) {
  kl::SetFaultReport(&RecordFault);
  // Four microphones and one speaker are wrong here, which makes the five lines below. `tone` is
  // good as a microphone but not as a speaker, and 0 and 24000 lie just outside the range of a
  // pitch.
  SetDevices("tone,tone:24000,tone:0,wav:,beep", "null,tone");
  avox::AudioDeviceTable::Instance().Refresh();  // the lists as they were
  // A new value of the list, with the highest pitch allowed, so it adds no line.
  SetDevices("tone:23999", "null");
  kl::SetFaultReport(nullptr);
  const std::string pitch = "gives no microphone: a tone's pitch is a whole number of hertz from 1 to 23999";
  EXPECT_THAT(g_faults.all(),
              testing::UnorderedElementsAre(
                  "VELTRO_MICROPHONES: \"tone:24000\" " + pitch, "VELTRO_MICROPHONES: \"tone:0\" " + pitch,
                  "VELTRO_MICROPHONES: \"wav:\" gives no microphone: a microphone is tone, tone:<Hz> or wav:<path>",
                  "VELTRO_MICROPHONES: \"beep\" gives no microphone: a microphone is tone, tone:<Hz> or wav:<path>",
                  "VELTRO_SPEAKERS: \"tone\" gives no speaker: a speaker is null, null:<label> or wav:<path>"));
  EXPECT_EQ(rig_->GetDeviceInfo(kIn, 0)->id, "virtual-microphone:tone:23999");
}

// Returning false leaves the line untold, so the entry stays due for a later report.
bool TellNobody(const std::string&) { return false; }

TEST_F(Engine, AListEntryThatNobodyWasToldOfIsToldToTheNextReportOnce) {
  kl::SetFaultReport(&TellNobody);
  SetDevices("beep", "null");
  kl::SetFaultReport(&RecordFault);
  // The recorder is shared between tests and may still hold lines of an earlier one.
  g_faults.Take();
  // The first refresh tells what is still due, and the second has to stay silent.
  for (int listing = 0; listing < 2; ++listing) avox::AudioDeviceTable::Instance().Refresh();
  kl::SetFaultReport(nullptr);
  EXPECT_THAT(g_faults.all(), ElementsAre("VELTRO_MICROPHONES: \"beep\" gives no microphone: a microphone is tone, "
                                          "tone:<Hz> or wav:<path>"));
}

TEST_F(Engine, AVirtualDeviceThatCannotBeOpenedSaysWhyInTheLogAtOnce) {
  WriteFile(folder_ / "text.wav", "not a sound");
  WriteWav(folder_ / "empty.wav", Sound{});
  const std::string missing = (folder_ / "missing.wav").string();
  const std::string pipe = (folder_ / "pipe.wav").string();
  // Opening a pipe blocks until somebody opens its other end, so a device that opened it without
  // looking at the kind of file first would hang Start().
  MakeNamedPipe(pipe);
  const struct {
    AudioDirection direction;
    AvoxSide side;
    std::string description;
    std::string why;
  } kCases[] = {
      {kIn, kCapture, "wav:" + missing, "there is no file " + missing},
      {kIn, kCapture, "wav:" + (folder_ / "text.wav").string(), "text.wav is not a WAVE file that can be read: "},
      {kIn, kCapture, "wav:" + (folder_ / "empty.wav").string(), "empty.wav holds no sound"},
      {kIn, kCapture, "wav:" + pipe, pipe + " is not a regular file"},
      {kIn, kCapture, "wav:" + folder_.path().string(), folder_.path().string() + " is not a regular file"},
      {kOut, kPlayback, "wav:" + (folder_ / "no/out.wav").string(),
       "cannot write " + (folder_ / "no/out.wav").string() + ": No such file or directory"},
      {kOut, kPlayback, "wav:" + pipe, "cannot write " + pipe + ": is not a regular file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.description);
    Recorder<std::string> lines;
    const CScopePtr<IAvox> engine = CreateMultiAvox([&](const std::string& line) { lines.Add(line); });
    // Plugging in and selecting succeed even for a file that cannot be used; the failure belongs
    // to Start().
    const std::string id = avox::PlugVirtualDevice(c.direction, c.description);
    ASSERT_TRUE(engine->SelectDeviceByID(c.direction, id)) << id;
    EXPECT_TRUE(EndsWithoutWaitingFor(pipe, [&] { EXPECT_FALSE(engine->Start(c.side)) << id; }));
    // Exactly one line is expected, with the device's id in front and the reason somewhere after
    // it.
    EXPECT_THAT(lines.all(),
                ElementsAre(testing::AllOf(testing::StartsWith("Audio device cannot be opened: " + id + ": "),
                                           testing::HasSubstr(c.why))));
    avox::UnplugVirtualDevice(c.direction, id);
  }
}

// While it lives, files of this process cannot grow beyond `bytes`, and a write beyond fails as on a full disk.
class FileSizeLimit {
 public:
  // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit fails with
  // EFBIG instead, so this has to come before the limit is lowered.
  explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &usual_);
    // Only the soft limit is lowered. The hard one stays as it was, since a process without
    // privileges could not raise it again.
    const rlimit limit{bytes, usual_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes up before the old handler returns, so that no write in between can raise the
    // signal with its default action.
    setrlimit(RLIMIT_FSIZE, &usual_);
    std::signal(SIGXFSZ, signal_);
  }

 private:
  rlimit usual_{};
  const sighandler_t signal_;
};

// Reads four bytes from the last to the first: 01 02 00 00 gives 0, 0, 2 and then 2 * 256 + 1 =
// 513. A string that ends too early makes at() throw.
uint32_t LittleEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // The cast keeps a byte of 0x80 or more from being extended with its sign, which would fill the
  // higher bits with ones.
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

TEST_F(Engine, AWavSpeakerStopsAtItsFirstFailedWriteAndStaysAWholeFile) {
  const std::string file = (folder_ / "out.wav").string();
  const std::string id = avox::PlugVirtualDevice(kOut, "wav:" + file);
  Recorder<std::string> lines;
  const CScopePtr<IAvox> engine = CreateMultiAvox([&](const std::string& line) { lines.Add(line); });
  ASSERT_TRUE(engine->SelectDeviceByID(kOut, id));
  // Within a frame of 4 bytes, after the 44 of the header, and within a chunk of 10 ms.
  constexpr size_t kLimit = 44 + 4 * 4989 + 3;
  // 4989 frames last 0.104 s at 48 kHz, which is told as 0.10.
  const std::string why = "cannot write " + file + " after 0.10 s of sound: File too large";
  {
    const FileSizeLimit limit(kLimit);
    ASSERT_TRUE(engine->Start(kPlayback));
    // The header fits within the limit, so Start() succeeds and the failure comes later, as a
    // loss. Take() waits for it here, while the limit still holds.
    EXPECT_THAT(lines.Take(1), ElementsAre("Audio device lost: " + id + ": " + why));
  }

  const std::string bytes = ReadFile(file);
  // The limit is 44 + 19956 + 3 = 20003 bytes, but the file ends at 20000: the 3 bytes of a broken
  // frame do not stay in it.
  ASSERT_EQ(bytes.size(), 44 + 4 * 4989);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 20000 - 8 = 19992 = 36 + 19956. The
  // size of the data, at byte 40, is 19956.
  EXPECT_EQ(LittleEndian(bytes, 4), 36 + 4 * 4989);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(LittleEndian(bytes, 40), 4 * 4989);
  EXPECT_EQ(ReadWav(file).samples.size(), 2 * 4989);

  // The recording stays as it stopped, rather than be made anew.
  engine->Stop(kPlayback);
  // The limit is gone by now, so writing could succeed again; the speaker keeps to its first
  // failure and gives the same reason.
  EXPECT_FALSE(engine->Start(kPlayback));
  EXPECT_THAT(lines.Take(1), ElementsAre("Audio device cannot be opened: " + id + ": " + why));
  EXPECT_EQ(ReadFile(file), bytes);
  avox::UnplugVirtualDevice(kOut, id);
}

// As on a full disk, where not even the header goes in.
TEST_F(Engine, AWavSpeakerThatCannotWriteItsHeaderLeavesNoFile) {
  const std::string file = (folder_ / "out.wav").string();
  const std::string id = avox::PlugVirtualDevice(kOut, "wav:" + file);
  Recorder<std::string> lines;
  const CScopePtr<IAvox> engine = CreateMultiAvox([&](const std::string& line) { lines.Add(line); });
  ASSERT_TRUE(engine->SelectDeviceByID(kOut, id));
  {
    // 20 bytes are fewer than the 44 of the header, so the start itself fails, rather than the
    // device being lost later.
    const FileSizeLimit limit(20);
    EXPECT_FALSE(engine->Start(kPlayback));
  }
  EXPECT_THAT(lines.Take(1), ElementsAre(testing::StartsWith("Audio device cannot be opened: " + id +
                                                             ": cannot write " + file + ": ")));
  EXPECT_FALSE(std::filesystem::exists(file));

  // Once it can, it is made.
  ASSERT_TRUE(engine->Start(kPlayback));
  EXPECT_TRUE(WaitUntil([&] { return !ReadWav(file).samples.empty(); }));
  engine->Stop(kPlayback);
  avox::UnplugVirtualDevice(kOut, id);
}

TEST_F(Engine, StartingARunningSideDoesNotRestartItsStream) {
  ASSERT_TRUE(rig_->Start(kCapture));
  const CBIBuffer before = rig_.blocks.Take(1).at(0);
  ASSERT_TRUE(rig_->Start(kCapture));
  // The later of two blocks is compared, as the first may have been made before the second
  // Start(). The integer that begins a block would differ if the stream had begun anew.
  const CBIBuffer after = rig_.blocks.Take(2).back();
  EXPECT_EQ(LoadInteger<uint32_t>(before.data()), LoadInteger<uint32_t>(after.data()));
}

TEST_F(Engine, ALostDeviceIsReportedAndCanBeReplacedFromInsideTheEvent) {
  const struct {
    AudioDirection direction;
    AvoxSide side;
    const char* description;
    uint32_t kind;
    const char* replacement;
  } kCases[] = {{kIn, kCapture, "tone:300", 1, "virtual-microphone:tone"},
                {kOut, kPlayback, "null:usb", 0, "virtual-speaker:null"}};
  for (const auto& c : kCases) {
    EngineRig rig;
    rig.on_event = [&](uint32_t event) {
      // Calls back into the engine from its own event, which would deadlock if the engine held a
      // lock that ReselectDevice() needs.
      if (event == kAvoxEventDeviceLost) rig->ReselectDevice(c.direction);
    };
    const std::string id = avox::PlugVirtualDevice(c.direction, c.description);
    ASSERT_TRUE(rig->SelectDeviceByID(c.direction, id) && rig->Start(c.side));
    avox::UnplugVirtualDevice(c.direction, id);
    const EngineEvent lost{kAvoxEventDeviceLost, c.kind, id};
    // The rig records the event after its hook, so the replacement has been chosen by the time
    // this wait ends.
    EXPECT_TRUE(WaitUntil([&] { return testing::Value(rig.events.all(), Contains(lost)); }));
    EXPECT_EQ(rig->GetDeviceID(c.direction), c.replacement);
    EXPECT_TRUE(rig->IsStarted(c.side));
  }
}

TEST_F(Engine, ChangesToTheDevicesReachEndpointWatchersUnderTheEnginesIds) {
  using enum os::EndpointChange;
  using Change = std::pair<os::EndpointChange, os::AudioEndpoint>;
  // Declared before the watcher, so that it outlives any call that the watcher still makes.
  Recorder<Change> changes;
  const os::AudioEndpointWatcher watcher([&, main = std::this_thread::get_id()](auto change, const auto& endpoint) {
    EXPECT_NE(std::this_thread::get_id(), main);
    rig_->GetDeviceCount(kOut);  // no lock of the table is held
    changes.Add({change, endpoint});
  });
  const std::string added = avox::PlugVirtualDevice(kOut, "null:usb");
  const os::AudioEndpoint usb{os::DataFlow::kRender, added, rig_->GetDeviceInfo(kOut, 1)->name};
  const os::AudioEndpoint first{os::DataFlow::kRender, rig_->GetDeviceInfo(kOut, 0)->id,
                                rig_->GetDeviceInfo(kOut, 0)->name};
  avox::UnplugVirtualDevice(kOut, first.id);
  // Plugging in makes the first change. Unplugging the first speaker, which was the default, makes
  // two: it becomes inactive, and then the one that is left becomes the default.
  EXPECT_THAT(changes.Take(3), ElementsAre(Change(kActive, usb), Change(kInactive, first), Change(kDefault, usb)));
  avox::UnplugVirtualDevice(kOut, added);
}

// A call from the engine that stays in flight until the test lets it go.
struct HeldCall {
  void Hold() {
    // Only the first call is held. Later ones pass straight through, or they would wait for a
    // release that is posted once.
    if (held.exchange(true)) return;
    entered.Post();
    release.Wait();
    returned = true;
  }

  void ExpectWaitedForBy(const std::function<void()>& detach) {
    ASSERT_TRUE(entered.Wait(kPatience));
    // The comma reads `returned` only after detach() has come back, so true means that the held
    // call had finished by then.
    auto detaching = std::async(std::launch::async, [&] { return detach(), returned.load(); });
    // Still waiting after 50 ms shows that detaching blocks on the call; only then is the call let
    // go.
    EXPECT_EQ(detaching.wait_for(50ms), std::future_status::timeout);
    release.Post();
    EXPECT_TRUE(detaching.get());
  }

  CKLEvent entered, release;
  std::atomic<bool> held = false, returned = false;
};

TEST_F(Engine, DetachingWaitsForTheCallInFlight) {
  HeldCall block, mix, picture, endpoint;

  EngineRig sender;
  sender.on_block = [&](ByteSpan) { block.Hold(); };
  sender->Start(kCapture);
  block.ExpectWaitedForBy([&] { sender->SetSink(nullptr); });

  sender->StartMixInput([](const MixAudio&, void* call) { return static_cast<HeldCall*>(call)->Hold(), 0; }, 2, &mix);
  mix.ExpectWaitedForBy([&] { sender->StopMixInput(); });

  rig_.on_picture = [&] { picture.Hold(); };
  LoopVideo();
  picture.ExpectWaitedForBy([&] { rig_->Stop(AvoxSide::kVideoReceive); });

  // Optional, so that reset() can destroy the watcher at a chosen moment and on the thread that
  // ExpectWaitedForBy() makes.
  std::optional<os::AudioEndpointWatcher> watcher(std::in_place, [&](auto, const auto&) { endpoint.Hold(); });
  // `tone:880` leaves the list, and that change is what calls the watcher.
  SetDevices("tone", "null");
  endpoint.ExpectWaitedForBy([&] { watcher.reset(); });
}

TEST_F(Engine, TheLastReferenceMayGoInsideAnyOfItsCalls) {
  for (const std::string_view where : {"audio block", "voice event", "video block", "picture"}) {
    SCOPED_TRACE(where);
    EngineRig rig;
    CKLEvent armed, destroyed;
    std::atomic<bool> fired = false;
    const auto destroy_if = [&](std::string_view here) {
      // Calls may come on several threads at once; the exchange lets a single one of them drop the
      // engine.
      if (here != where || fired.exchange(true)) return;
      // The test's own thread uses `rig.engine` until it has started all sides and sent a frame,
      // so the pointer must not be cleared earlier.
      armed.Wait();
      rig.engine = nullptr;
      destroyed.Post();
    };
    // Takes the engine's pointer by value, because `rig.engine` may be cleared by another thread
    // while this hook runs.
    rig.on_block = [&, engine = rig.engine.get()](ByteSpan block) {
      if (where == "picture") engine->InputPacket(1, 0, block, 1);
      destroy_if(block[4] == kBlockAudio ? "audio block" : "video block");
    };
    rig.on_event = [&](uint32_t) { destroy_if("voice event"); };
    rig.on_picture = [&] { destroy_if("picture"); };
    for (const uint32_t side : {1, 2, 3, 4}) ASSERT_TRUE(rig->Start(static_cast<AvoxSide>(side)));
    rig->InputFrame(kAvoxColorI420, MovingPicture(320, 240, 0), 320, 240, 0);
    armed.Post();
    ASSERT_TRUE(destroyed.Wait(kPatience));
    // A thread that drops the last reference cannot join itself, so it is joined here, before the
    // events and the rig that its hooks refer to go out of scope.
    kl::JoinOrphanThreads();
  }
}

TEST_F(Engine, ItHasThreadsOnlyWhileItHasWork) {
  const ptrdiff_t before = ThreadCount();
  rig_->Start(AvoxSide::kVideoSend);
  rig_->Start(AvoxSide::kVideoReceive);
  // Starting the video sides makes no thread; threads come with the first frame and the first
  // packet.
  EXPECT_LE(ThreadCount(), before);

  LoopVideo();
  ASSERT_TRUE(rig_->Start(kCapture) && rig_->Start(kPlayback));
  ASSERT_EQ(rig_.pictures.Take(1).size(), 1);
  for (const uint32_t side : {1, 2, 3, 4}) {
    EXPECT_TRUE(rig_->IsStarted(static_cast<AvoxSide>(side)) && rig_->Stop(static_cast<AvoxSide>(side)));
    EXPECT_FALSE(rig_->IsStarted(static_cast<AvoxSide>(side)));
  }
  // Threads may still be on their way out after Stop(), so the count is waited for.
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }));
}

constexpr char kRefused[] = "Resource temporarily unavailable";

TEST_F(Engine, AnAudioSideWhoseThreadIsRefusedDoesNotStartAndSaysWhyOnce) {
  for (const auto& [direction, side] : {std::pair(kIn, kCapture), std::pair(kOut, kPlayback)}) {
    Recorder<std::string> lines;
    EngineRig rig;
    rig.engine = CreateMultiAvox([&](const std::string& line) { lines.Add(line); });
    // The rig's constructor set the sink on the engine that has just been replaced, so the new one
    // needs it set again.
    rig->SetSink(&rig);
    ASSERT_TRUE(rig->SelectDevice(direction, 0));
    const std::string id = rig->GetDeviceInfo(direction, 0)->id;
    {
      // Zero threads may be made while this lives; a number above zero lets that many through
      // first.
      const RefusedThreads refused(0);
      EXPECT_FALSE(rig->Start(side));
    }
    EXPECT_THAT(lines.all(), ElementsAre("Audio device cannot be started: " + id + ": " + kRefused));
    EXPECT_FALSE(rig->IsStarted(side));
    EXPECT_EQ(rig->GetDeviceID(direction), "");
    // Nothing of it was left open: the next start is a whole one.
    ASSERT_TRUE(rig->Start(side));
    EXPECT_EQ(rig->GetDeviceID(direction), id);
    if (side == kCapture) {
      EXPECT_FALSE(rig.blocks.Take(1).empty());
    }
    EXPECT_TRUE(rig->Stop(side));
    // The start that worked has added no line to the one about the refusal.
    EXPECT_EQ(lines.all().size(), 1);
  }
}

TEST_F(Engine, AVideoSideWhoseThreadIsRefusedStopsSaysWhyOnceAndStartsAgainWhenAsked) {
  Recorder<std::string> lines;
  rig_.engine = CreateMultiAvox([&](const std::string& line) { lines.Add(line); });
  rig_->SetSink(&rig_);
  const auto input = [&](int frame) {
    return rig_->InputFrame(kAvoxColorI420, MovingPicture(32, 32, frame), 32, 32, 0);
  };
  {
    const RefusedThreads refused(0);
    // Both sides start, as they need no thread yet. The frame that follows asks for the encoder's
    // thread, and its refusal stops that side alone.
    LoopVideo();
    EXPECT_FALSE(input(1));
    EXPECT_FALSE(rig_->IsStarted(AvoxSide::kVideoSend));
    EXPECT_TRUE(rig_->IsStarted(AvoxSide::kVideoReceive));  // it has had nothing to decode
  }
  // Threads can be made again here, but a stopped side waits for a new Start() and does not try by
  // itself.
  EXPECT_FALSE(input(2));  // stopped for good, and silent
  EXPECT_THAT(lines.all(), ElementsAre(std::string("Video encoding stopped: its thread cannot be made: ") + kRefused));
  EXPECT_TRUE(rig_.blocks.all().empty());

  // The encoder's thread is made, and the decoder's is refused as the first picture comes.
  ASSERT_TRUE(rig_->Start(AvoxSide::kVideoSend));
  {
    // The one thread allowed goes to the encoder with frame 3. Its block comes back through the
    // hook and asks for the decoder's thread, which is refused.
    const RefusedThreads refused(1);
    EXPECT_TRUE(input(3));
    EXPECT_TRUE(WaitUntil([&] { return !rig_->IsStarted(AvoxSide::kVideoReceive); }));
  }
  // Encoding goes on although the receiving side has stopped: the two sides fail apart from each
  // other.
  for (int frame = 4; frame < 8; ++frame) EXPECT_TRUE(input(frame));
  EXPECT_FALSE(rig_.blocks.Take(3).empty());
  EXPECT_THAT(lines.all(), ElementsAre(testing::StartsWith("Video encoding stopped: "),
                                       std::string("Video decoding stopped: its thread cannot be made: ") + kRefused));
  EXPECT_TRUE(rig_.pictures.all().empty());

  ASSERT_TRUE(rig_->Start(AvoxSide::kVideoReceive));
  rig_->ResetEncodeState();  // the new decoder begins at a key frame
  // Sends frames until a picture has come through, at most 992 of them with 10 ms between, so a
  // failure shows after about ten seconds and not as a hang.
  for (int frame = 8; rig_.pictures.size() == 0 && frame < 1000; ++frame) {
    EXPECT_TRUE(input(frame));
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(rig_.pictures.all().empty());
  EXPECT_EQ(lines.all().size(), 2);
}

// A thread whose body throws would end the host: its side ends as for a lost device, or stops for good as for a refused
// thread, and one line says why.
TEST_F(Engine, ASideWhoseThreadFailsEndsItsWorkAndSaysWhy) {
  const struct {
    const char* thread;
    AvoxSide side;
    std::string line;  // without the device's id
    // Set for the audio sides only, which send an event when they end; the video sides just stop.
    std::optional<uint32_t> lost;
  } kCases[] = {
      {"AvoxCapture", kCapture, "Audio device lost: ", kAvoxLostCapture},
      {"AvoxPlayback", kPlayback, "Audio device lost: ", kAvoxLostPlayback},
      {"AvoxEncode", AvoxSide::kVideoSend, "Video encoding stopped: its thread failed: ", {}},
      {"AvoxDecode", AvoxSide::kVideoReceive, "Video decoding stopped: its thread failed: ", {}},
  };
  for (const auto& [thread, side, line, lost] : kCases) {
    SCOPED_TRACE(thread);
    Recorder<std::string> lines;
    EngineRig rig;
    rig.engine = CreateMultiAvox([&](const std::string& told) { lines.Add(told); });
    rig->SetSink(&rig);
    // The decoder's thread has work only once blocks come back as packets, so every case loops
    // them.
    rig.on_block = [engine = rig.engine.get()](ByteSpan block) { engine->InputPacket(1, 0, block, 1); };
    const AudioDirection direction = side == kCapture ? kIn : kOut;
    const std::string id = lost ? rig->GetDeviceInfo(direction, 0)->id : "";
    {
      const FailedThreadsNamed failed(thread);
      if (lost) {
        ASSERT_TRUE(rig->SelectDevice(direction, 0) && rig->Start(side));
      } else {
        ASSERT_TRUE(rig->Start(AvoxSide::kVideoSend) && rig->Start(AvoxSide::kVideoReceive));
        for (int frame = 0; frame < 3; ++frame) {
          rig->InputFrame(kAvoxColorI420, MovingPicture(32, 32, frame), 32, 32, 0);
        }
      }
      // Waited for inside the scope, so that the thread has failed before threads of that name are
      // left alone again.
      EXPECT_THAT(lines.Take(1), ElementsAre(line + (lost ? id + ": " : "") + "Cannot allocate memory"));
    }
    if (lost) {
      EXPECT_TRUE(WaitUntil([&] {
        return testing::Value(rig.events.all(), Contains(EngineEvent{kAvoxEventDeviceLost, *lost, id}));
      }));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return !rig->IsStarted(side); }));
      // Only a stopped encoder has to refuse the frame. With the decoder stopped, the sending side
      // may still take it, so its answer does not matter there.
      EXPECT_FALSE(rig->InputFrame(kAvoxColorI420, MovingPicture(32, 32, 3), 32, 32, 0) &&
                   side == AvoxSide::kVideoSend);
    }
    // Take() has removed the one line, so anything left would be a second report of the same
    // failure.
    EXPECT_TRUE(lines.all().empty());
  }
}

TEST_F(Engine, ItsAbilityNamesItsCodecsAndTheMachine) {
  tagClientAbility ability;
  ASSERT_TRUE(rig_->GetClientAbility(ability));
  EXPECT_EQ(ability.bufAudioCapability, Hex("87654321 0001"
                                            "1002 0258 6400 0BB8 00E2  1003 0258 6400 0BB8 00E2"
                                            "1006 0258 6400 0BB8 00E2  1007 0258 6400 0BB8 00E2  12345678"));
  EXPECT_EQ(ability.arCodecLimits[1], (tagVideoCodecLimit{5, 1, 1, 2560, 2560, 60, 20000, 0}));
  // The figures depend on the machine that runs the test, so they are only asked to be above zero.
  EXPECT_GT(ability.oCPULimit.dwCores, 0);
  EXPECT_GT(ability.oCPULimit.u64Memory, 0);
}

}  // namespace
}  // namespace veltro::test
