// Whole calls between processes that know nothing but the exported interface.
#include <gmock/gmock.h>
#include <signal.h>

#include "service/control_config.h"
#include "service/service.h"
#include "tests/e2e/member.h"
#include "tests/support/files.h"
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

  service_.app().Change([](auto& policy) { policy.result = 33; });
  Member refused(service_.url(), kBob);
  EXPECT_EQ(refused.process.Wait(), 1);
  EXPECT_THAT(refused.Callbacks(), ElementsAre("start 0", "enter 10004"));
}

TEST_F(CallTest, DevicesAreListedAndChosenByTheirIds) {
  const TempDir folder;
  const auto run = [&](std::vector<std::string> options,
                       std::vector<std::string> environment = {"VELTRO_MICROPHONES=tone,tone:900",
                                                               "VELTRO_SPEAKERS=null", "VELTRO_CAMERAS=pattern"}) {
    options.insert(options.begin(), {VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7",
                                     "--seconds", "0", "--data-dir", folder.path()});
    ChildProcess host(options, environment);
    const int status = host.Wait().value_or(-1);
    return host.out() + host.err() + "status " + std::to_string(status);
  };
  WriteFile(folder / "text.wav", "not a sound");

  EXPECT_THAT(run({"--list-devices"}),
              AllOf(HasSubstr("mic\tvirtual-microphone:tone:900\t"), HasSubstr("speaker\tvirtual-speaker:null\t"),
                    HasSubstr("camera\tvirtual:pattern\t"), HasSubstr("status 0")));
  EXPECT_THAT(run({"--mic", "virtual-microphone:tone:900", "--speaker", "default", "--camera", "virtual:pattern"}),
              HasSubstr("status 0"));
  const std::pair<std::vector<std::string>, const char*> kMistakes[] = {
      {{"--mic", "no-such-id"}, "there is no microphone"},
      {{"--mic", folder / "text.wav"}, "is not a WAVE file"},
      {{"--camera", folder / "missing.y4m"}, "cannot read"},
      {{"--loud"}, "--loud"},
  };
  for (const auto& [options, message] : kMistakes)
    EXPECT_THAT(run(options), AllOf(HasSubstr(message), Not(HasSubstr("status 0"))));

  // A machine with neither a sound server nor a camera: what to use instead is named.
  const std::vector<std::string> bare = {"PULSE_SERVER=unix:/nonexistent",
                                         "VELTRO_MICROPHONES=", "VELTRO_SPEAKERS=", "VELTRO_CAMERAS=none"};
  EXPECT_THAT(run({"--list-devices"}, bare),
              AllOf(HasSubstr("no microphone at all: no sound server"), HasSubstr("VELTRO_MICROPHONES"),
                    HasSubstr("no speaker at all: no sound server"), HasSubstr("VELTRO_SPEAKERS"),
                    HasSubstr("no camera at all: no camera was found"), HasSubstr("VELTRO_CAMERAS")));
  EXPECT_THAT(
      run({"--mic", "default", "--speaker", "default", "--camera", "none"}, bare),
      AllOf(HasSubstr("Use --speaker virtual, or name virtual ones in VELTRO_SPEAKERS"), Not(HasSubstr("status 0"))));
  EXPECT_THAT(run({"--speaker", "virtual"}, bare), HasSubstr("status 0"));
}

TEST_F(CallTest, AFailedStartNamesItsStepCodeAndLog) {
  const TempDir folder;
  ChildProcess host(
      {VELTRO_CALL, "--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--data-dir", folder.path()});
  EXPECT_EQ(host.Wait(), 1);
  EXPECT_THAT(host.out(), HasSubstr("start 1"));
  EXPECT_THAT(host.err(), HasSubstr("StartContext failed with code 1; the log in " + folder.path().string()));
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().filename().string().starts_with("ZOVIDUVI_")) log += ReadFile(entry.path());
  }
  EXPECT_THAT(log, HasSubstr("ERROR. Sign-in failed: the service cannot be reached"));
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
