// Whole calls between processes that know nothing but the exported interface.
#include <gmock/gmock.h>
#include <signal.h>

#include "service/control_config.h"
#include "service/service.h"
#include "tests/e2e/member.h"
#include "tests/support/files.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/media.h"
#include "tests/support/wait.h"

namespace veltro::test {
namespace {

namespace cmd = service::cmd;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

const Persona kAnn{"ann", 500, 60};
const Persona kBob{"bob", 1300, 200};
const Persona kWatcher{"watcher"};
constexpr uint64_t kAnnId = 42;

void ExpectToMeet(const Member& member, const Persona& other) {
  SCOPED_TRACE(member.process.out() + member.process.err());
  EXPECT_TRUE(member.GoesOnHearing(other)) << other.name;
  EXPECT_TRUE(member.GoesOnSeeing(other)) << other.name;
  EXPECT_EQ(member.FootageOf(other).foreign, 0u) << other.name;
}

class TwoMembers : public testing::TestWithParam<const char*> {};

TEST_P(TwoMembers, HearAndSeeEachOther) {
  ChildProcess service({VELTRO_SERVICE, "--transport", GetParam()});
  const std::string url = service.AwaitLine("listening ").value();
  Member ann(url, kAnn, {"--auth", "open sesame"});
  Member bob(url, kBob);
  ExpectToMeet(ann, kBob);
  ExpectToMeet(bob, kAnn);
  EXPECT_TRUE(WaitUntil([&] {
    return std::abs(MeasurePitch(ReadWav(bob.folder / "record/playback.wav").Tail(300ms)) - kAnn.pitch) < 10;
  }));
  EXPECT_TRUE(bob.process.AwaitLine("endpoints speaking-started "));

  EXPECT_EQ(ann.Leave(), 0) << ann.process.err();
  EXPECT_EQ(bob.process.AwaitLine("endpoints exit "), "ann");
  EXPECT_EQ(bob.Leave(), 0) << bob.process.err();
  const std::vector<std::string> callbacks = bob.Callbacks();
  EXPECT_THAT((std::vector{callbacks.at(0), callbacks.at(1), callbacks.back()}),
              ElementsAre("start 0", "enter 0", "exit 0"));

  std::string kept;
  for (const auto& file : std::filesystem::directory_iterator(ann.folder / "data")) kept += ReadFile(file);
  EXPECT_THAT(kept, AllOf(HasSubstr("EnterRoom OK"), Not(HasSubstr("sesame")), Not(HasSubstr("73 65 73 61"))));
  EXPECT_TRUE(std::filesystem::exists(ann.folder / "data/av_control_config_1.config"));

  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0) << service.err();
}

INSTANTIATE_TEST_SUITE_P(Over, TwoMembers, testing::Values("tcp", "udp"), [](const auto& info) { return info.param; });

class CallTest : public testing::Test {
 protected:
  service::Service service_{{.members = {{kAnn.name, kAnnId}}}};
};

TEST_F(CallTest, SendersOfDifferentSizesNeverMix) {
  Member ann(service_.url(), kAnn);
  ASSERT_EQ(ann.process.AwaitLine("enter "), "0");
  std::string smaller(service::DefaultControlConfig());
  const std::string_view format = R"("format": 3)";
  smaller.replace(smaller.find(format), format.size(), R"("format": 1)");
  service_.http().Answer(service::path::kConfig, {.body = smaller});
  Member bob(service_.url(), kBob);
  Member watcher(service_.url(), kWatcher);

  for (const Persona& sender : {kAnn, kBob, kAnn}) ExpectToMeet(watcher, sender);
  EXPECT_EQ(watcher.FootageOf(kAnn).width, 640);
  EXPECT_EQ(watcher.FootageOf(kBob).width, 320);
  for (Member* member : {&watcher, &ann, &bob}) EXPECT_EQ(member->Leave(), 0) << member->process.err();
}

TEST_F(CallTest, ANameCannotLeadARecordingOutOfItsFolder) {
  const Member intruder(service_.url(), {"../a b", 0, kAnn.shade});
  const Member watcher(service_.url(), kWatcher);
  EXPECT_TRUE(watcher.GoesOnSeeing({"%2E%2E%2Fa%20b"}));
}

TEST_F(CallTest, TheProgramEndsWithTheRoom) {
  Member brief(service_.url(), kWatcher, {"--seconds", "0.2"});
  EXPECT_EQ(brief.process.Wait(), 0) << brief.process.err();

  Member kicked(service_.url(), kAnn);
  ASSERT_TRUE(kicked.process.AwaitLine("endpoints enter "));
  service_.room().Kick(kAnnId);
  EXPECT_EQ(kicked.process.Wait(), 1);
  EXPECT_EQ(kicked.Callbacks().back(), "exit 10003");

  // A second host under the same identifier puts out the first.
  Member first(service_.url(), kBob);
  ASSERT_TRUE(first.process.AwaitLine("endpoints enter "));
  Member second(service_.url(), kBob, {"--seconds", "30"});
  EXPECT_EQ(first.process.Wait(), 1);
  EXPECT_EQ(first.Callbacks().back(), "exit 10003");
  EXPECT_THAT(first.process.err(),
              HasSubstr("the stay ended with code 10003: the room server ended the stay without "
                        "permission, such as when another host entered under the same identifier"));
  EXPECT_EQ(second.Leave(), 0) << second.process.err();

  service_.app().Change([](auto& policy) { policy.result = 33; });
  Member refused(service_.url(), kBob);
  EXPECT_EQ(refused.process.Wait(), 1);
  EXPECT_THAT(refused.Callbacks(), ElementsAre("start 0", "enter 10004"));
  EXPECT_THAT(refused.process.err(), AllOf(HasSubstr("EnterRoom failed with code 10004; the log " +
                                                     (refused.folder / "data").string() + "/ZOVIDUVI_"),
                                           HasSubstr(".log says why, in its lines of level F")));
}

// veltro-call's exit statuses, as its help gives them.
constexpr int kExitCommandLine = 2;
constexpr int kExitDevice = 3;
constexpr int kExitCancelled = 130;

// What one run of the program shows.
struct Outcome {
  int status = -1;
  std::string text;  // its output, then its errors
  std::string log;
};

class DeviceTest : public CallTest {
 protected:
  DeviceTest() { WriteFile(folder_ / "text.wav", "not a sound"); }

  static constexpr char kSelected[] = "SelectInputDevice. device_id = ";

  Outcome Call(std::vector<std::string> options,
               std::vector<std::string> environment = {"VELTRO_MICROPHONES=tone,tone:900", "VELTRO_SPEAKERS=null",
                                                       "VELTRO_CAMERAS=pattern"}) {
    const TempDir data;
    options.insert(options.begin(), {VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7",
                                     "--seconds", "0", "--data-dir", data.path()});
    // The test's own environment must not choose for the program.
    for (const char* list : {"VELTRO_MICROPHONES=", "VELTRO_SPEAKERS=", "VELTRO_CAMERAS="}) {
      if (std::ranges::none_of(environment, [&](const std::string& entry) { return entry.starts_with(list); }))
        environment.push_back(list);
    }
    ChildProcess host(options, environment);
    Outcome run{.status = host.Wait().value_or(-1)};
    run.text = host.out() + host.err();
    for (const auto& file : std::filesystem::directory_iterator(data.path())) {
      if (file.path().filename().string().starts_with("ZOVIDUVI_")) run.log += ReadFile(file.path());
    }
    return run;
  }

  const TempDir folder_;
};

TEST_F(DeviceTest, AreListedAndChosenByTheirIdsAndTheirForms) {
  EXPECT_THAT(Call({"--list-devices"}).text,
              AllOf(HasSubstr("mic\tvirtual-microphone:tone:900\t"), HasSubstr("speaker\tvirtual-speaker:null\t"),
                    HasSubstr("camera\tvirtual:pattern\t")));
  const std::string clip = folder_ / "clip.y4m";
  WriteFile(clip, "YUV4MPEG2 W32 H32 F15:1 C420jpeg\nFRAME\n" + std::string(32 * 32 * 3 / 2, '\x80'));
  const std::string pattern = folder_ / "z.pattern";
  WriteFile(pattern, "");
  EXPECT_THAT(Call({"--list-devices"}, {"VELTRO_CAMERAS=" + folder_.path().string()}).text,
              HasSubstr("camera\tvirtual:" + pattern + "\t"));
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> environment;
    std::string microphone;  // the one that the call selects, or none
    std::string camera;
  } kChoices[] = {
      {{"--mic", "virtual-microphone:tone:900", "--speaker", "default", "--camera", "virtual:pattern"},
       {"VELTRO_MICROPHONES=tone,tone:900", "VELTRO_SPEAKERS=null", "VELTRO_CAMERAS=pattern"},
       "virtual-microphone:tone:900",
       "virtual:pattern"},
      // Without an option, the list's first; without a list, the stand-in.
      {{}, {"VELTRO_MICROPHONES=tone:1000", "VELTRO_CAMERAS=none"}, "virtual-microphone:tone:1000", ""},
      {{"--speaker", "null:left"}, {}, "virtual-microphone:tone", "virtual:pattern"},
      // A device named by its form joins its list.
      {{"--mic", "tone:1000", "--camera", "virtual:pattern", "--speaker", "virtual-speaker:null"},
       {},
       "virtual-microphone:tone:1000",
       "virtual:pattern"},
      {{"--mic", "tone:700", "--camera", clip},
       {"VELTRO_MICROPHONES=tone"},
       "virtual-microphone:tone:700",
       "virtual:" + clip},
      {{"--mic", "none", "--camera", "virtual:" + clip}, {}, "", "virtual:" + clip},
      {{"--mic", "none", "--camera", folder_.path()}, {}, "", "virtual:" + clip},
      {{"--mic", "none", "--camera", "virtual:" + pattern},
       {"VELTRO_CAMERAS=" + folder_.path().string()},
       "",
       "virtual:" + pattern},
  };
  for (const auto& choice : kChoices) {
    const Outcome run = Call(choice.options, choice.environment);
    SCOPED_TRACE(run.text);
    EXPECT_EQ(run.status, 0);
    for (const auto& [prefix, id] :
         {std::pair{"virtual-microphone:", choice.microphone}, {"virtual:", choice.camera}}) {
      if (id.empty()) {
        EXPECT_THAT(run.log, Not(HasSubstr(kSelected + std::string(prefix))));
      } else {
        EXPECT_THAT(run.log, HasSubstr(kSelected + id + ","));
      }
    }
  }
}

TEST_F(DeviceTest, ThatAreWrongEndTheProgramWithTheirStatusAndWhy) {
  const std::string missing = folder_ / "missing.wav";
  const std::string text = folder_ / "text.wav";
  const std::string no_clip = folder_ / "missing.y4m";
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> environment;
    int status;
    std::string message;
  } kMistakes[] = {
      {{"--loud"}, {}, kExitCommandLine, "--loud"},
      {{"--mic", "tone:abc"}, {}, kExitCommandLine, "--mic tone:abc: use tone, tone:HZ, wav:FILE, FILE.wav, none"},
      {{"--speaker", "virtual-speaker:loud"}, {}, kExitCommandLine, "use virtual, null, null:LABEL, wav:FILE"},
      {{"--mic", text}, {}, kExitCommandLine, text + " is not a WAVE file"},
      {{"--camera", folder_ / "missing.y4m"}, {}, kExitCommandLine, "cannot read"},
      {{"--mic", "no-such-id"},
       {"VELTRO_MICROPHONES=tone"},
       kExitDevice,
       "there is no microphone \"no-such-id\"; there are virtual-microphone:tone. --mic takes tone, tone:HZ"},
      // Asked for, listed, and not opened.
      {{"--mic", "default"},
       {"VELTRO_MICROPHONES=wav:" + missing},
       kExitDevice,
       "the microphone virtual-microphone:wav:" + missing + " did not open: there is no file " + missing},
      {{}, {"VELTRO_MICROPHONES=wav:" + text}, kExitDevice, "did not open: " + text + " is not a WAVE file"},
      {{"--camera", "none"},
       {"VELTRO_SPEAKERS=wav:" + (folder_ / "no/out.wav").string()},
       kExitDevice,
       "did not open: there is no folder " + (folder_ / "no").string()},
      {{},
       {"VELTRO_CAMERAS=" + text},
       kExitDevice,
       "the camera virtual:" + text + " did not open: " + text + " is not a Y4M file"},
      // Listed, and giving no device.
      {{},
       {"VELTRO_CAMERAS=" + no_clip},
       kExitDevice,
       "there is no camera at all: VELTRO_CAMERAS hides the machine's cameras, and gives none (" + no_clip +
           ": there is no such file or folder)"},
      {{"--camera", "none"},
       {"VELTRO_MICROPHONES=tone:loud", "PULSE_SERVER=unix:/nonexistent"},
       kExitDevice,
       "no sound server (PulseAudio or PipeWire) was found, and VELTRO_MICROPHONES gives none (tone:loud: it is not "
       "tone, tone:HZ or wav:FILE)"},
  };
  for (const auto& mistake : kMistakes) {
    const Outcome run = Call(mistake.options, mistake.environment);
    EXPECT_EQ(run.status, mistake.status) << run.text;
    EXPECT_THAT(run.text, HasSubstr(mistake.message));
  }

  // The library's log tells the cause, at the error level.
  EXPECT_THAT(Call({}, {"VELTRO_MICROPHONES=wav:" + missing}).log,
              testing::ContainsRegex("\\| F \\|[^\n]*Audio device cannot be opened: virtual-microphone:wav:" + missing +
                                     ": there is no file"));
}

TEST_F(DeviceTest, ThatAreMissingOnABareMachineAreToldWhatStandsIn) {
  const std::vector<std::string> bare = {"PULSE_SERVER=unix:/nonexistent", "VELTRO_CAMERAS=none"};
  EXPECT_THAT(Call({"--list-devices"}, bare).text,
              AllOf(HasSubstr("no microphone at all: no sound server"), HasSubstr("VELTRO_MICROPHONES"),
                    HasSubstr("no speaker at all: no sound server"), HasSubstr("VELTRO_SPEAKERS"),
                    HasSubstr("no camera at all: VELTRO_CAMERAS hides the machine's cameras, and names none")));
  const Outcome defaults = Call({"--mic", "default", "--speaker", "default", "--camera", "none"}, bare);
  EXPECT_EQ(defaults.status, kExitDevice);
  EXPECT_THAT(defaults.text, HasSubstr("Use --speaker virtual, or name virtual ones in VELTRO_SPEAKERS"));
  EXPECT_EQ(Call({"--speaker", "virtual"}, bare).status, 0);
}

TEST_F(CallTest, AFailedStartNamesItsStepCodeAndLogLine) {
  const TempDir folder;
  const LoopbackPeer closed(SOCK_STREAM);  // bound, and listening to no one
  ChildProcess host({VELTRO_CALL, "--service", "http://127.0.0.1:" + std::to_string(closed.port()), "--id", "ann",
                     "--room", "7", "--data-dir", folder.path()});
  EXPECT_EQ(host.Wait(), 1);
  EXPECT_THAT(host.out(), HasSubstr("start 1"));
  EXPECT_THAT(host.err(),
              testing::ContainsRegex("StartContext failed with code 1; the log " + folder.path().string() +
                                     "/ZOVIDUVI_[0-9]{8}\\.log says why: \"ERROR\\. Sign-in failed: the service "
                                     "cannot be reached"));

  // Ctrl-C while the service keeps the start waiting.
  std::atomic<bool> asked = false;
  service_.http().SetScript(service::path::kSignIn, [&](const service::HttpRequest&) {
    asked = true;
    service_.http().Hold();
    return std::optional<service::HttpReply>();
  });
  ChildProcess waiting(
      {VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7", "--data-dir", folder.path()});
  ASSERT_TRUE(WaitUntil([&] { return asked.load(); }));
  waiting.Signal(SIGINT);
  EXPECT_EQ(waiting.Wait(), kExitCancelled);
  EXPECT_THAT(waiting.err(), HasSubstr("veltro-call: the start was cancelled"));
  service_.http().Resume();
}

class RedirectTest : public CallTest {
 protected:
  void SetUp() override {
    service_.app().Change([&](auto& policy) { policy.redirect_servers = {{second_.ip(), second_.port()}}; });
    ExpectCallToGoOn();
  }

  void ExpectCallToGoOn() {
    ExpectToMeet(ann_, kBob);
    ExpectToMeet(bob_, kAnn);
  }

  service::RoomServer second_{{.ip = "127.0.0.2", .share_rooms_with = &service_.room()}};
  Member ann_{service_.url(), kAnn};
  Member bob_{service_.url(), kBob};
};

TEST_F(RedirectTest, MovesTheCallWithoutTheHostsNoticing) {
  const auto callbacks = [&] { return std::pair(ann_.Callbacks(), bob_.Callbacks()); };
  const auto before = callbacks();
  ASSERT_TRUE(service_.room().OrderRedirect(kAnnId));
  ASSERT_TRUE(service_.room().Await(cmd::kQuit, kPatience));
  ExpectCallToGoOn();
  EXPECT_TRUE(second_.Serves(kAnnId));
  EXPECT_EQ(callbacks(), before);

  const Persona kCyd{"cyd", 2100, 128};
  const Member cyd(service_.url(), kCyd);
  ExpectToMeet(ann_, kCyd);
  EXPECT_THAT(ann_.Callbacks(), Contains("endpoints enter cyd"));
  EXPECT_EQ(ann_.Leave(), 0) << ann_.process.err();
  EXPECT_GE(second_.Count(cmd::kQuit), 1u);
}

TEST_F(RedirectTest, ThatIsRefusedLeavesTheCallAsItWas) {
  const auto before = ann_.Callbacks();
  second_.Inject(cmd::kPbEnter, {.refuse = service::kRoomFull}, service::kAlways);
  ASSERT_TRUE(service_.room().OrderRedirect(kAnnId));
  ASSERT_TRUE(second_.Await(cmd::kPbEnter, kPatience));
  ExpectCallToGoOn();
  EXPECT_EQ(ann_.Callbacks(), before);
  EXPECT_EQ(service_.room().Count(cmd::kQuit), 0u);
  EXPECT_EQ(ann_.Leave(), 0) << ann_.process.err();
}

}  // namespace
}  // namespace veltro::test
