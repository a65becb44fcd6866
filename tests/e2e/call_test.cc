// Whole calls between processes that know nothing but the exported interface.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <sstream>
#include <thread>

#include "service/control_config.h"
#include "service/service.h"
#include "tests/e2e/member.h"
#include "tests/support/files.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/media.h"
#include "tests/support/sound_server.h"
#include "tests/support/wait.h"

namespace veltro::test {
namespace {

namespace cmd = service::cmd;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Matcher;
using testing::Not;

// Pitch and shade are how a test recognises a sender in what another member hears and sees, so two
// senders that a test tells apart need values well apart, as 500 and 1300, 60 and 200 are here.
const Persona kAnn{"ann", 500, 60};
const Persona kBob{"bob", 1300, 200};
const Persona kWatcher{"watcher"};
// Ann's number is fixed because the room server is addressed by number and not by name, as when a
// test kicks or redirects her.
constexpr uint64_t kAnnId = 42;

// veltro-call's exit statuses, as its help gives them.
constexpr int kExitCommandLine = 2;
constexpr int kExitDevice = 3;
constexpr int kExitRecording = 4;
constexpr int kExitCancelled = 130;

// What a member has said, and the end of its log, as they stand when a wait has failed: how the wait ended, and not
// how it began, is what explains it.
std::string AccountOf(const Member& member) {
  constexpr size_t kLogLines = 200;
  std::vector<std::string> lines;
  // A member that failed early may have no data folder. With an error code the iterator is then
  // simply at its end, where the throwing form would replace the failure that is being explained.
  std::error_code none_yet;
  for (const auto& file : std::filesystem::directory_iterator(member.folder / "data", none_yet)) {
    if (file.path().extension() != ".log") continue;
    std::istringstream log(ReadFile(file));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
  }
  std::string account = member.process.out() + member.process.err() + "the end of its log:\n";
  // Starts at the last 200 lines: of 250 lines it begins at index 50, and of 30 at index 0.
  // Without the min, the unsigned subtraction would wrap around for a short log and nothing would
  // be shown.
  for (size_t i = lines.size() - std::min(lines.size(), kLogLines); i < lines.size(); ++i) account += lines[i] + '\n';
  return account;
}

// Each check is an EXPECT, so that a member that hears but does not see shows both results. The
// text after << is evaluated only once its check has failed, which is why the account shows the
// member as it was at the end of the wait. The count of foreign pictures is read last, after both
// waits have let footage come in.
void ExpectToMeet(const Member& member, const Persona& other) {
  EXPECT_TRUE(member.GoesOnHearing(other)) << other.name << '\n' << AccountOf(member);
  EXPECT_TRUE(member.GoesOnSeeing(other)) << other.name << '\n' << AccountOf(member);
  EXPECT_EQ(member.FootageOf(other).foreign, 0u) << other.name << '\n' << AccountOf(member);
}

// The parameter is the transport that the service program is started with.
class TwoMembers : public testing::TestWithParam<const char*> {};

TEST_P(TwoMembers, HearAndSeeEachOther) {
  ChildProcess service({VELTRO_SERVICE, "--transport", GetParam()});
  // AwaitLine gives what follows the prefix, here the address that the service chose to listen on.
  // If the line does not come, value() throws and ends the test before a member is started without
  // an address.
  const std::string url = service.AwaitLine("listening ").value();
  // The words of --auth are here to be searched for in Ann's data folder at the end of the test.
  Member ann(url, kAnn, {"--auth", "open sesame"});
  Member bob(url, kBob);
  ExpectToMeet(ann, kBob);
  ExpectToMeet(bob, kAnn);
  EXPECT_TRUE(WaitUntil([&] {
    // Only the last 300 ms count, so silence from before Ann was heard does not spoil the
    // measurement. The file is read again at each try as it grows, and a pitch strictly between
    // 490 and 510 passes.
    return std::abs(MeasurePitch(ReadWav(bob.folder / "record/playback.wav").Tail(300ms)) - kAnn.pitch) < 10;
  }));
  EXPECT_TRUE(bob.AwaitLine("endpoints speaking-started "));

  // Ann leaves while Bob is still in the room, since his line about her exit is part of what is
  // tested. Bob's own leave has to come after it.
  EXPECT_EQ(ann.Leave(), 0) << ann.process.err();
  EXPECT_EQ(bob.AwaitLine("endpoints exit "), "ann");
  EXPECT_EQ(bob.Leave(), 0) << bob.process.err();
  EXPECT_THAT(bob.process.err(), Not(HasSubstr("met nobody"))) << AccountOf(bob);
  // Only the first two callbacks and the last are compared, because the endpoint events between
  // them depend on timing. Both waits on Leave are over by now, so the list is complete and its
  // last entry is the exit.
  const std::vector<std::string> callbacks = bob.Callbacks();
  EXPECT_THAT((std::vector{callbacks.at(0), callbacks.at(1), callbacks.back()}),
              ElementsAre("start result 0", "enter result 0", "exit result 0"));

  std::string kept;
  for (const auto& file : std::filesystem::directory_iterator(ann.folder / "data")) kept += ReadFile(file);
  // "EnterRoom OK" shows that the log was really read; without it the two negative checks would
  // also pass on an empty text. The second of them looks for the bytes of "sesa" as a hex dump
  // would show them, 73 65 73 61.
  EXPECT_THAT(kept, AllOf(HasSubstr("EnterRoom OK"), Not(HasSubstr("sesame")), Not(HasSubstr("73 65 73 61"))));
  EXPECT_TRUE(std::filesystem::exists(ann.folder / "data/av_control_config_1.config"));

  // The service has to treat SIGTERM as an orderly end: a process killed by the signal would not
  // give status 0.
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0) << service.err();
}

INSTANTIATE_TEST_SUITE_P(Over, TwoMembers, testing::Values("tcp", "udp"), [](const auto& info) { return info.param; });

// Runs the service inside the test's process, so that a test can change its answers, hold or drop
// commands and count them while the members run as processes of their own.
class CallTest : public testing::Test {
 protected:
  service::Service service_{{.members = {{kAnn.name, kAnnId}}}};
};

TEST_F(CallTest, SendersOfDifferentSizesNeverMix) {
  Member ann(service_.url(), kAnn);
  // Ann must have entered before the configuration changes below, so that she keeps sending in the
  // larger format while Bob, who starts later, takes the smaller one.
  ASSERT_EQ(ann.AwaitLine("enter result "), "0");
  std::string smaller(service::DefaultControlConfig());
  const std::string_view format = R"("format": 3)";
  // If the default configuration no longer held this text, find would give npos and replace would
  // throw, so the test cannot go on with an unchanged size by mistake.
  smaller.replace(smaller.find(format), format.size(), R"("format": 1)");
  service_.http().Answer(service::path::kConfig, {.body = smaller});
  Member bob(service_.url(), kBob);
  Member watcher(service_.url(), kWatcher);

  // Ann comes a second time after Bob, so that her pictures are checked again once both streams
  // have been running side by side. ExpectToMeet also requires that no foreign picture got into
  // either one's footage.
  for (const Persona& sender : {kAnn, kBob, kAnn}) ExpectToMeet(watcher, sender);
  EXPECT_EQ(watcher.FootageOf(kAnn).width, 640);
  EXPECT_EQ(watcher.FootageOf(kBob).width, 320);
  for (Member* member : {&watcher, &ann, &bob}) EXPECT_EQ(member->Leave(), 0) << member->process.err();
}

// A run's lines, its output's and then its errors'.
std::vector<std::string> LinesOf(const ChildProcess& process) {
  std::vector<std::string> lines;
  std::istringstream text(process.out() + process.err());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Members choose their own names, with line breaks, terminal escapes (of both kinds), tabs, backslashes and bytes that
// are not UTF-8 if they like.
TEST_F(CallTest, ANameCanNeitherLeadARecordingOutOfItsFolderNorAddLines) {
  // The literal is split after \x9B because a hex escape takes in as many hex digits as follow,
  // and the 2 of "2J" would become part of it. The name tries to climb out of the folder with
  // "../" and to forge a status line after its line break.
  Member intruder(service_.url(), {"../a b\nwatcher: status 0\x1b[2J\t\\\xC2\x9B"
                                   "2J\xFF\xC3\xA9",
                                   0, kAnn.shade});
  std::vector<std::unique_ptr<Member>> bystanders;
  for (const char* name : {"cyd", "dee", "eve"})
    bystanders.push_back(std::make_unique<Member>(service_.url(), Persona{name}));
  // How a name is to be printed: line break, escape and tab become \x0A, \x1B and \x09, a
  // backslash is doubled, and C2 9B, a control character in UTF-8, is written byte by byte, as is
  // the stray FF. The valid letter C3 A9 stays as it is.
  const std::string shown = "../a b\\x0Awatcher: status 0\\x1B[2J\\x09\\\\\\xC2\\x9B2J\\xFF\xC3\xA9";
  // All are in the room as the watcher enters, and some may be reported together.
  ASSERT_EQ(intruder.process.AwaitLine(shown + ": enter result "), "0");
  for (const auto& bystander : bystanders) ASSERT_EQ(bystander->AwaitLine("enter result "), "0");
  Member watcher(service_.url(), kWatcher);
  // The same name as the recording's file carries it. Dots, slashes and spaces are percent-encoded
  // too, so "../a b" becomes %2E%2E%2Fa%20b and stays one name inside the folder. Here the letter
  // C3 A9 is encoded as well, unlike on the terminal.
  EXPECT_TRUE(watcher.GoesOnSeeing({"%2E%2E%2Fa%20b%0Awatcher%3A%20status%200%1B%5B2J%09%5C%C2%9B2J%FF%C3%A9"}));
  EXPECT_EQ(intruder.Leave(), 0);
  for (const auto& bystander : bystanders) EXPECT_EQ(bystander->Leave(), 0);
  EXPECT_EQ(watcher.Leave(), 0);
  EXPECT_THAT(
      LinesOf(watcher.process),
      AllOf(testing::Each(testing::StartsWith("watcher: ")), Contains("watcher: endpoints enter " + shown),
            Contains("watcher: endpoints enter cyd"), Contains("watcher: endpoints enter dee"),
            Contains("watcher: endpoints enter eve"), Contains(testing::StartsWith("watcher: saw " + shown + ": "))));
  // A raw line break in the intruder's name would leave a line that starts with "watcher: status
  // 0", and this check on the start of each line would catch it. The watcher's own output needs
  // the whole escaped name for that, since a forged line there would carry the right prefix.
  EXPECT_THAT(LinesOf(intruder.process), AllOf(testing::Each(testing::StartsWith(shown + ": ")),
                                               Contains(shown + ": status 0: the call went as asked")));
}

// Another user may have put anything in place of a recording, even a named pipe that someone holds open or none does.
// The call goes on without it, and its status tells.
TEST_F(CallTest, ARecordingThatCannotBeWrittenIsToldByItsMember) {
  // Ann is the sender whose pictures the watcher tries to record, so the obstacles below stand at
  // ann.y4m.
  const Member ann(service_.url(), kAnn);
  const struct {
    const char* obstacle;
    std::string cause;
    bool is_read = false;  // by another process
  } kObstacles[] = {
      {"folder", "Is a directory"},
      {"pipe", "is not a regular file"},
      {"pipe", "is not a regular file", true},
      // Which would empty the file that it leads to.
      {"link", "is a symbolic link, which is not followed"},
  };
  // Each obstacle gets a fresh folder, and the watcher a call of its own. Ann stays in the room
  // throughout.
  for (const auto& [obstacle, cause, is_read] : kObstacles) {
    const TempDir record;
    const std::filesystem::path file = record / "ann.y4m";
    if (obstacle == std::string_view("folder")) {
      std::filesystem::create_directory(file);
    } else if (obstacle == std::string_view("link")) {
      WriteFile(record / "kept", "kept");
      std::filesystem::create_symlink(record / "kept", file);
    } else {
      MakeNamedPipe(file);
    }
    // O_NONBLOCK lets the reading end open at once although nobody writes yet. The two pipe cases
    // differ for the watcher: opening a pipe for writing waits when nobody reads it and succeeds
    // when somebody does, so it must refuse the file for its kind in both.
    const int reader = is_read ? open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ChildProcess watcher({VELTRO_CALL, "--service", service_.url(), "--id", "watcher", "--room", "7", "--mic", "none",
                          "--camera", "none", "--speaker", "null", "--record", record.path()});
    SCOPED_TRACE(obstacle + std::string(is_read ? ", read" : ""));
    EXPECT_TRUE(WaitUntil([&] {
      return watcher.err().find("watcher: cannot write \"" + file.string() + "\": " + cause + '\n') !=
             std::string::npos;
    })) << watcher.err();
    // The watcher is still in its call after the failed recording, and it takes a signal to end
    // it.
    watcher.Signal(SIGINT);
    // The recording's failure decides the status, even though the call was ended by SIGINT.
    EXPECT_EQ(watcher.Wait(), kExitRecording) << watcher.err();
    if (reader >= 0) close(reader);
    if (obstacle == std::string_view("link")) {
      // The link must not have been followed: opening its target for writing a new recording would
      // have emptied it.
      EXPECT_EQ(ReadFile(record / "kept"), "kept");
    }
  }
}

// The library's log in a data folder, as far as it has come.
std::string LogIn(const std::filesystem::path& data) {
  std::string log;
  // The folder may not exist yet when this is called from a wait; the error code turns that into
  // an empty log instead of an exception.
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(data, error)) {
    // The data folder also holds the cached configuration, which the name's beginning keeps out.
    if (file.path().filename().string().starts_with("ZOVIDUVI_")) log += ReadFile(file.path());
  }
  return log;
}

// A write that fails, as on a full disk, stops a recording with only whole pictures in it, or a WAV file true to its
// sound. Its member says which stopped, after how much and why, and that a recording failed. Only the log tells of the
// speaker's loss, also where the library moves the sound on to another speaker.
TEST_F(CallTest, ARecordingStopsWholeAtItsFirstFailedWrite) {
  std::string smaller(service::DefaultControlConfig());
  const std::string_view format = R"("format": 3)";
  smaller.replace(smaller.find(format), format.size(), R"("format": 1)");
  // Set before Ann starts, so that she sends 320x240, the size on which the byte counts below
  // rest.
  service_.http().Answer(service::path::kConfig, {.body = smaller});
  const Member ann(service_.url(), kAnn);
  // Within a picture of 320x240, after the file's line of 43 bytes and three whole ones with their lines; within a
  // frame of the sound, after its header of 44 bytes.
  constexpr size_t kLimit = 400'002;
  constexpr size_t kPictures = 3;
  // A picture takes 320 * 240 * 3 / 2 = 115,200 bytes and the 6 of its "FRAME" line, so three end
  // at 43 + 3 * 115,206 = 345,661. A fourth would end at 460,867, beyond the limit, and so fails
  // in the middle.
  constexpr size_t kY4mBytes = 43 + kPictures * (6 + 320 * 240 * 3 / 2);
  // A frame of sound has 4 bytes, two channels of 16 bits. (400,002 - 44) / 4 is 99,989 with 2
  // bytes left over, so the limit falls inside a frame and the division drops the part that does
  // not fit.
  constexpr uint32_t kFrames = (kLimit - 44) / 4;
  const struct {
    const char* speakers;
    bool is_named = false;  // a WAV speaker of the user's own, rather than the virtual one's playback.wav
  } kSpeakers[] = {{"VELTRO_SPEAKERS="}, {"VELTRO_SPEAKERS=null"}, {"VELTRO_SPEAKERS=", true}};
  for (const auto& [speakers, is_named] : kSpeakers) {
    SCOPED_TRACE(speakers + std::string(is_named ? ", named" : ""));
    const TempDir folder;
    const std::filesystem::path record = folder / "record";
    const std::string y4m = (record / "ann.y4m").string();
    const std::string wav = (is_named ? folder / "own.wav" : record / "playback.wav").string();
    // Going over the size limit raises SIGXFSZ, which by default kills the process. The shell
    // ignores it, and an ignored signal stays ignored across exec, so the write fails with "File
    // too large" instead. The second "sh" becomes $0, which leaves the program and its options as
    // "$@".
    ChildProcess watcher({"sh",
                          "-c",
                          "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(kLimit) + " -- \"$@\"",
                          "sh",
                          VELTRO_CALL,
                          "--service",
                          service_.url(),
                          "--id",
                          "watcher",
                          "--room",
                          "7",
                          "--mic",
                          "none",
                          "--camera",
                          "none",
                          "--speaker",
                          is_named ? "wav:" + wav : "virtual",
                          "--record",
                          record,
                          "--data-dir",
                          folder / "data"},
                         {speakers});
    // The limit holds for each file by itself, so the picture and the sound recordings stop at
    // different times. The signal waits for the picture's message, the lost speaker in the log and
    // the final length of the sound, or the closing report could lack one of them. ReadWav counts
    // samples, two to a frame.
    EXPECT_TRUE(WaitUntil([&] {
      return watcher.err().find("the recording \"" + y4m + "\" stopped") != std::string::npos &&
             LogIn(folder / "data").find("Audio device lost: ") != std::string::npos &&
             ReadWav(wav).samples.size() == 2 * kFrames;
    })) << watcher.err();
    watcher.Signal(SIGINT);
    EXPECT_EQ(watcher.Wait(), kExitRecording);
    // The sound's 99,989 frames are the 2.08 s of the message at 48,000 a second. The watcher goes
    // on seeing Ann after the failed write, so the number of pictures seen is open while the
    // number written is 3.
    EXPECT_THAT(watcher.err(),
                AllOf(HasSubstr("watcher: the recording \"" + y4m +
                                "\" stopped after 3 pictures of 320x240: File too "
                                "large\n"),
                      HasSubstr("watcher: the recording \"" + wav +
                                "\" stopped: the log says why: \"Audio device lost: virtual-speaker:wav:" + wav +
                                ": cannot write " + wav + " after 2.08 s of sound: File too large\"\n"),
                      testing::ContainsRegex("watcher: saw ann: [0-9]+ pictures of 320x240, 3 of which could be "
                                             "written\n"),
                      HasSubstr("watcher: status 4: a recording could not be made or written, or stopped\n")));

    const std::string pictures = ReadFile(y4m);
    // The file is shorter than the limit: what had been written of the fourth picture is taken
    // away again, which leaves 345,661 bytes and not 400,002.
    EXPECT_EQ(pictures.size(), kY4mBytes);
    EXPECT_TRUE(pictures.starts_with("YUV4MPEG2 W320 H240 "));
    const std::string sound = ReadFile(wav);
    // 44 + 4 * 99,989 = 400,000, so the 2 bytes of the broken frame are gone. This is an ASSERT
    // because the header is read from the text below.
    ASSERT_EQ(sound.size(), 44 + 4 * kFrames);
    const ByteSpan header = AsBytes(sound).first(44);
    // The RIFF size counts what follows its own first 8 bytes: the remaining 36 of the header and
    // the sound, 399,992 here. The size at byte 40 counts the sound alone, 399,956. Both must
    // match the cut file, or a player would look for sound that is not there.
    EXPECT_EQ(LoadInteger<uint32_t>(&header[4], kLittleEndian), 36 + 4 * kFrames);
    EXPECT_EQ(sound.substr(36, 4), "data");
    EXPECT_EQ(LoadInteger<uint32_t>(&header[40], kLittleEndian), 4 * kFrames);
  }
}

TEST_F(CallTest, TheProgramEndsWithTheRoom) {
  // Alone, as after a mistyped room, and told so.
  Member brief(service_.url(), kWatcher, {"--seconds", "0.2"});
  EXPECT_EQ(brief.process.Wait(), 0) << brief.process.err();
  // A stay of 0.2 s may be measured a little longer, so 0.3 is allowed too.
  EXPECT_THAT(brief.process.err(),
              testing::ContainsRegex("watcher: met nobody in room 7, in a stay of 0\\.[23] s that may have been too "
                                     "short to learn who else was there\nwatcher: status 0: the call went as asked\n"));

  Member kicked(service_.url(), kAnn);
  ASSERT_TRUE(kicked.AwaitLine("endpoints enter "));
  // Gone before the room has named the others, as it may be.
  Member hasty(service_.url(), kWatcher, {"--seconds", "0"});
  EXPECT_EQ(hasty.process.Wait(), 0) << hasty.process.err();
  // The line break is part of what is searched for. The watcher may say that it met nobody in a
  // stay too short to tell, but not flatly that it met nobody, since Ann is in the room.
  EXPECT_THAT(hasty.process.err(), Not(HasSubstr("watcher: met nobody in room 7\n")));
  // The kick comes only after Ann was seen to be in the room and the hasty member has gone, so it
  // ends a stay that had truly begun.
  service_.room().Kick(kAnnId);
  EXPECT_EQ(kicked.process.Wait(), 1);
  EXPECT_EQ(kicked.Callbacks().back(), "exit result 10003");
  EXPECT_THAT(kicked.process.err(), HasSubstr("ann: the stay ended with code 10003: the room server put this member "
                                              "out\n"));

  // A second host under the same identifier puts out the first.
  Member first(service_.url(), kBob);
  ASSERT_TRUE(first.AwaitLine("endpoints enter "));
  Member second(service_.url(), kBob, {"--seconds", "30"});
  // Nothing was sent to the first host to end it. The second one's entry alone does that, and the
  // first ends with the same code as a kick but with another explanation.
  EXPECT_EQ(first.process.Wait(), 1);
  EXPECT_EQ(first.Callbacks().back(), "exit result 10003");
  EXPECT_THAT(first.process.err(),
              HasSubstr("bob: the stay ended with code 10003: the room server no longer took this member's "
                        "commands, as when the same member enters the room again (another call with the same --id)\n"));
  EXPECT_EQ(second.Leave(), 0) << second.process.err();

  service_.app().Change([](auto& policy) { policy.result = 33; });
  Member refused(service_.url(), kBob);
  EXPECT_EQ(refused.process.Wait(), 1);
  // The refusal concerns the entry and not the start, so the start still reports 0. No exit
  // follows, since there was no stay to leave.
  EXPECT_THAT(refused.Callbacks(), ElementsAre("start result 0", "enter result 10004"));
  // The quoted line carries both numbers: 33 as the service answered, and 10004 as the library
  // reports it to its host.
  EXPECT_THAT(refused.process.err(), AllOf(HasSubstr("bob: EnterRoom failed with code 10004; the log " +
                                                     (refused.folder / "data").string() + "/ZOVIDUVI_"),
                                           HasSubstr(".log says why: \"ERROR. SERVER_ERROR. server ret_code = 33, "
                                                     "sdk ret_code = 10004.\"\n")));

  // The application service itself fails the request over all its tries: the line of its answer is the cause.
  service_.app().Change([](auto& policy) { policy.result = 0; });
  service_.http().Answer(service::path::kApp, {.status = 500, .body = "down"});
  Member unserved(service_.url(), kBob);
  EXPECT_EQ(unserved.process.Wait(), 1);
  EXPECT_THAT(unserved.process.err(),
              AllOf(HasSubstr("bob: EnterRoom failed with code "), HasSubstr(".log says why: \"NetworkProxy OnError. "),
                    HasSubstr("the service answered with HTTP status 500.\"\n")));
}

// What one run of the program shows.
struct Outcome {
  // Stays outside the range of exit statuses, 0 to 255, so a run that did not end in time cannot
  // pass for one that did.
  int status = -1;
  std::string text;  // its output, then its errors
  std::string log;
};

class DeviceTest : public CallTest {
 protected:
  // Two things that look usable and are not: a file with a sound's name and no sound in it, and a
  // folder that has no camera file.
  DeviceTest() {
    WriteFile(folder_ / "text.wav", "not a sound");
    std::filesystem::create_directory(folder_ / "empty");
  }

  // The words in the log before a selected device's id. The tests tell from them what the program
  // really chose, rather than from what it prints.
  static constexpr char kSelected[] = "SelectInputDevice. device_id = ";

  // Makes one short call as "ann" and gathers what it shows. A stay of 0 seconds takes the program
  // through start, devices, entry and leave without a wait in between. The data folder is new for
  // each run, so the log holds this run alone.
  Outcome Call(std::vector<std::string> options,
               std::vector<std::string> environment = {"VELTRO_MICROPHONES=tone,tone:900", "VELTRO_SPEAKERS=null",
                                                       "VELTRO_CAMERAS=pattern"}) {
    const TempDir data;
    options.insert(options.begin(), {VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7",
                                     "--seconds", "0", "--data-dir", data.path()});
    // The test's own environment must not choose for the program.
    for (const char* list : {"VELTRO_MICROPHONES=", "VELTRO_SPEAKERS=", "VELTRO_CAMERAS="}) {
      // A list that the caller sets, even to "none", is left alone. One that is not mentioned is
      // passed as empty, which takes the place of a value inherited from whoever runs the tests.
      if (std::ranges::none_of(environment, [&](const std::string& entry) { return entry.starts_with(list); }))
        environment.push_back(list);
    }
    ChildProcess host(options, environment);
    // The output and the log are read only after the program has ended, when both are complete;
    // the log has to be read before `data` goes out of scope and removes it.
    Outcome run{.status = host.Wait().value_or(-1)};
    run.text = host.out() + host.err();
    run.log = LogIn(data.path());
    return run;
  }

  const TempDir folder_;
};

TEST_F(DeviceTest, AreListedAndChosenByTheirIdsAndTheirForms) {
  EXPECT_THAT(Call({"--list-devices"}).text,
              AllOf(HasSubstr("mic\tvirtual-microphone:tone:900\t"), HasSubstr("speaker\tvirtual-speaker:null\t"),
                    HasSubstr("camera\tvirtual:pattern\t")));
  const std::string clip = folder_ / "clip.y4m";
  // One gray picture of 32x32: 1,024 bytes of brightness and 512 of colour, 32 * 32 * 3 / 2 in
  // all.
  WriteFile(clip, "YUV4MPEG2 W32 H32 F15:1 C420jpeg\nFRAME\n" + std::string(32 * 32 * 3 / 2, '\x80'));
  const std::string pattern = folder_ / "z.pattern";
  WriteFile(pattern, "");
  // A folder given as the camera list offers the camera files in it. It now holds clip.y4m and
  // z.pattern, and the pattern file may be empty.
  EXPECT_THAT(Call({"--list-devices"}, {"VELTRO_CAMERAS=" + folder_.path().string()}).text,
              HasSubstr("camera\tvirtual:" + pattern + "\t"));
  // Where a row gives the folder itself as the camera, clip.y4m is expected, the first by name.
  // The last row shows that the second one is reached by its id once the folder is the list.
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
    // The colon belongs to each prefix: without it, "virtual" would also match a selected virtual
    // microphone when the row expects no camera.
    for (const auto& [prefix, id] :
         {std::pair{"virtual-microphone:", choice.microphone}, {"virtual:", choice.camera}}) {
      if (id.empty()) {
        EXPECT_THAT(run.log, Not(HasSubstr(kSelected + std::string(prefix))));
      } else {
        // The comma ends the id in the log. Without it, "virtual-microphone:tone" would also be
        // found in "virtual-microphone:tone:900" and a wrong choice would pass.
        EXPECT_THAT(run.log, HasSubstr(kSelected + id + ","));
      }
    }
  }
}

TEST_F(DeviceTest, ThatAreWrongEndTheProgramWithTheirStatusAndTheLibrarysCause) {
  const std::string missing = folder_ / "missing.wav";
  const std::string text = folder_ / "text.wav";
  const std::string no_clip = folder_ / "missing.y4m";
  const std::string pipe = folder_ / "pipe.wav";
  // Opening a pipe that nobody writes to would block, so the rows that name it also show that the
  // library looks at the file's kind first.
  MakeNamedPipe(pipe);
  MakeNamedPipe(folder_ / "empty/pipe.y4m");  // which the library passes over
  // The words that the messages about a failed opening share, up to the quoted line of the log.
  const std::string opened = "did not open, with code 1; the log says why: \"";
  const std::vector<std::string> lists = {"VELTRO_MICROPHONES=tone,tone:900", "VELTRO_SPEAKERS=null",
                                          "VELTRO_CAMERAS=pattern"};
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> environment;
    int status;
    std::string message;
    // Searched for in the log as well as in the output, because a needless attempt to make a
    // virtual device out of an id would leave its trace there.
    std::string unsaid;  // such as a list that the user never set
  } kMistakes[] = {
      {{"--loud"}, {}, kExitCommandLine, "veltro-call: --loud is not an option of veltro-call"},
      {{"--seconds", "abc"}, {}, kExitCommandLine, "--seconds: takes a number of seconds, 0 or more"},
      // A device that the library does not give, whatever the form of its name, with the library's reason.
      {{"--mic", "tone:99999"},
       lists,
       kExitDevice,
       "ann: there is no microphone \"tone:99999\": --mic put it into VELTRO_MICROPHONES, the list of virtual devices "
       "that the library reads, and the log says why: \"ERROR. VELTRO_MICROPHONES: \"tone:99999\" "
       "gives no microphone: a tone's pitch is a whole number of hertz from 1 to 23999.\""},
      // An id is looked up as an id, and a wrong one is answered with the ids there are.
      {{"--speaker", "virtual-speaker:loud"},
       lists,
       kExitDevice,
       "there is no speaker \"virtual-speaker:loud\"; there are virtual-speaker:null. --speaker takes",
       "gives no"},
      {{"--mic", "no-such-id"},
       {"VELTRO_MICROPHONES=tone"},
       kExitDevice,
       "there is no microphone \"no-such-id\"; there are virtual-microphone:tone. --mic takes tone, tone:HZ",
       "gives no"},
      {{"--camera", "v4l2:usb-1:Cam", "--mic", "no-such-id"},
       {},
       kExitDevice,
       "there is no camera \"v4l2:usb-1:Cam\"; there are none",
       "VELTRO_MICROPHONES"},
      // A camera's file is judged by the program, since the library waits for it to come.
      {{"--camera", no_clip}, {}, kExitDevice, "there is no camera \"" + no_clip + "\": there is no file " + no_clip},
      {{"--camera", "virtual:" + (folder_ / "no/").string()},
       lists,
       kExitDevice,
       "there is no camera \"virtual:" + (folder_ / "no/").string() + "\": there is no file " +
           (folder_ / "no/").string()},
      {{"--camera", folder_ / "empty"},
       lists,
       kExitDevice,
       "the folder " + (folder_ / "empty").string() + " holds no regular file named *.y4m or *.pattern"},
      // Asked for, listed, and not opened: a file that cannot be read, named or listed alike.
      {{"--mic", text},
       {},
       kExitDevice,
       "the microphone virtual-microphone:wav:" + text + ' ' + opened +
           "Audio device cannot be opened: " + "virtual-microphone:wav:" + text + ": " + text + " is not a WAVE file"},
      {{},
       {"VELTRO_MICROPHONES=wav:" + text},
       kExitDevice,
       opened + "Audio device cannot be opened: virtual-microphone:wav:" + text + ": " + text + " is not a WAVE file"},
      // A pipe in place of the file is refused at once, as the only microphone too.
      {{"--mic", pipe},
       lists,
       kExitDevice,
       "the microphone virtual-microphone:wav:" + pipe + ' ' + opened + "Audio device cannot be opened: " +
           "virtual-microphone:wav:" + pipe + ": " + pipe + " is not a regular file\""},
      {{"--camera", "none"},
       {"VELTRO_MICROPHONES=wav:" + pipe},
       kExitDevice,
       opened + "Audio device cannot be opened: virtual-microphone:wav:" + pipe + ": " + pipe +
           " is not a regular file\""},
      {{"--mic", "default"},
       {"VELTRO_MICROPHONES=wav:" + missing},
       kExitDevice,
       "the microphone virtual-microphone:wav:" + missing + ' ' + opened + "Audio device cannot be opened: " +
           "virtual-microphone:wav:" + missing + ": there is no file " + missing + '"'},
      {{"--camera", "none"},
       {"VELTRO_SPEAKERS=wav:" + (folder_ / "no/out.wav").string()},
       kExitDevice,
       opened + "Audio device cannot be opened: virtual-speaker:wav:" + (folder_ / "no/out.wav").string() +
           ": cannot write"},
      {{}, {"VELTRO_CAMERAS=" + text}, kExitDevice, "the camera virtual:" + text + ' ' + opened},
      // Listed, and giving no device.
      {{},
       {"VELTRO_CAMERAS=" + no_clip},
       kExitDevice,
       "there is no camera at all, and VELTRO_CAMERAS=\"" + no_clip + "\" gives none. Use --camera pattern"},
      {{"--camera", "none"},
       {"VELTRO_MICROPHONES=tone:loud", "PULSE_SERVER=unix:/nonexistent"},
       kExitDevice,
       "there is no microphone at all, and VELTRO_MICROPHONES=\"tone:loud\" gives none. Use --mic tone, or name "
       "virtual ones in VELTRO_MICROPHONES (see docs/media-engine.md); the log says why: \"ERROR. VELTRO_MICROPHONES: "
       "\"tone:loud\" gives no microphone: a tone's pitch"},
  };
  for (const auto& mistake : kMistakes) {
    const Outcome run = Call(mistake.options, mistake.environment);
    EXPECT_EQ(run.status, mistake.status) << run.text;
    EXPECT_THAT(run.text, HasSubstr(mistake.message)) << run.text;
    // A row without such words must skip this check: an empty text is found in any other, so the
    // negation would always fail.
    if (!mistake.unsaid.empty()) {
      EXPECT_THAT(run.text + run.log, Not(HasSubstr(mistake.unsaid))) << run.text;
    }
    // Mistakes in the command line are left out here, since the program reports them before there
    // is a call whose end it could describe.
    if (mistake.status == kExitDevice) {
      // The call ended before its stay.
      EXPECT_THAT(
          run.text,
          AllOf(HasSubstr(
                    "ann: status 3: a device that was asked for is not there, did not open, or was lost in the call"),
                Not(HasSubstr("met nobody"))));
    }
  }
}

TEST_F(DeviceTest, ThatAreMissingOnABareMachineAreAllNamedWithWhatStandsIn) {
  // A machine without devices: the sound server's address leads nowhere, and no camera is offered.
  // Call adds the two sound lists as empty ones.
  const std::vector<std::string> bare = {"PULSE_SERVER=unix:/nonexistent", "VELTRO_CAMERAS=none"};
  const auto none_at_all = [](const char* kind, const char* option, const char* variable) {
    return HasSubstr("there is no " + std::string(kind) + " at all. Use " + option + ", or name virtual ones in " +
                     variable);
  };
  // The matcher asks for the three messages in one run, so a program that stopped at the first
  // missing device would fail.
  const Matcher<std::string> kAllThree = AllOf(none_at_all("microphone", "--mic tone", "VELTRO_MICROPHONES"),
                                               none_at_all("speaker", "--speaker virtual", "VELTRO_SPEAKERS"),
                                               HasSubstr("there is no camera at all, and VELTRO_CAMERAS=\"none\""));
  EXPECT_THAT(Call({"--list-devices"}, bare).text, kAllThree);
  const Outcome defaults = Call({"--mic", "default", "--speaker", "default", "--camera", "default"}, bare);
  // Asking for "default" means asking for a device that is there, so a missing one ends the
  // program. In the last call --mic and --camera are left out instead, and the same machine gives
  // status 0.
  EXPECT_EQ(defaults.status, kExitDevice);
  EXPECT_THAT(defaults.text, kAllThree);
  EXPECT_EQ(Call({"--speaker", "virtual"}, bare).status, 0);
}

// The sound server's ids are the machine's own, and no list of virtual devices holds them.
TEST_F(DeviceTest, OfTheSoundServerAreLookedUpByTheirIds) {
  // One sink serves both sides: its own id is the speaker, and its monitor, which carries what is
  // played into it, is the microphone.
  const SoundServer sound({"speakers"});
  const Outcome run = Call({"--mic", "pulse-source:speakers.monitor", "--speaker", "pulse-sink:speakers"}, {});
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_THAT(run.log,
              AllOf(HasSubstr(kSelected + std::string("pulse-source:speakers.monitor")), Not(HasSubstr("gives no"))));
  // The id lacks one letter of the real one. It must be answered with the ids there are, and must
  // not be tried as a virtual device, which the last check tells by the variable's name.
  const Outcome wrong = Call({"--mic", "pulse-source:speaker.monitor", "--camera", "none"}, {});
  EXPECT_EQ(wrong.status, kExitDevice);
  EXPECT_THAT(wrong.text, HasSubstr("there is no microphone \"pulse-source:speaker.monitor\"; there are "
                                    "pulse-source:speakers.monitor"));
  EXPECT_THAT(wrong.text + wrong.log, Not(HasSubstr("VELTRO_MICROPHONES")));
}

// The sound server stalls once the room has let the member in, so that its devices go on opening until it answers; the
// program says what it waits for.
TEST_F(DeviceTest, ThatStillOpenWhenCtrlCComesEndTheProgramAsCancelled) {
  SoundServer sound({"speakers"});
  // Holding the answer to the entry makes a gap in which the server can be stalled: the devices
  // have been found by then and are not yet being opened. A stall from the beginning would keep
  // them from being found at all.
  service_.room().Inject(cmd::kPbEnter, {.hold = true});
  const TempDir data;
  ChildProcess host({VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7", "--data-dir", data.path(),
                     "--mic", "pulse-source:speakers.monitor", "--speaker", "pulse-sink:speakers", "--camera", "none"},
                    {"VELTRO_MICROPHONES=", "VELTRO_SPEAKERS=", "VELTRO_CAMERAS="});
  // By the time it asks to enter, the library has the sound server's devices.
  ASSERT_TRUE(service_.room().Await(cmd::kPbEnter));
  // In an optional, so that the stall can be ended in the middle of the test and not only at its
  // end.
  std::optional<SoundServer::Stalled> stall(sound);
  // The answer goes out only after the stall is in place, or the devices could open before it.
  service_.room().Release();
  ASSERT_EQ(host.AwaitLine("ann: enter result "), "0") << host.err();
  // The library gives up a stream that the server has not opened within as long, the speaker's first.
  const std::regex waiting(
      "ann: waiting for (the speaker pulse-sink:speakers and )?the microphone pulse-source:speakers\\.monitor to open; "
      "Ctrl-C ends the wait\n");
  EXPECT_TRUE(WaitUntil([&] { return std::regex_search(host.err(), waiting); })) << host.err();
  host.Signal(SIGINT);
  EXPECT_TRUE(WaitUntil([&] {
    return host.err().find("ann: Ctrl-C came while the devices were opening\n") != std::string::npos;
  })) << host.err();
  // The server answers again only after the program has acknowledged the signal. Ended earlier,
  // the stall could let the devices open and the call begin before Ctrl-C was noticed.
  stall.reset();
  EXPECT_EQ(host.Wait(), kExitCancelled) << host.err();
  // Since it was Ctrl-C that ended the wait, the microphone must not be reported as one that
  // failed to open.
  EXPECT_THAT(host.err(), AllOf(HasSubstr("ann: status 130: Ctrl-C or SIGTERM came before the call began"),
                                Not(HasSubstr("microphone pulse-source:speakers.monitor did not open"))));
}

// Members that share a terminal: each line comes in one piece, so that another member's fall between lines.
TEST_F(DeviceTest, EachLineIsWrittenInOnePiece) {
  int pipe[2];
  ASSERT_EQ(pipe2(pipe, O_DIRECT | O_CLOEXEC), 0);  // each write is a packet, and each read takes one
  const TempDir data;
  std::vector<std::string> strings = {
      VELTRO_CALL,  "--service", service_.url(), "--id",    "ann",       "--room",  "7",        "--seconds", "0",
      "--data-dir", data.path(), "--mic",        "default", "--speaker", "default", "--camera", "default"};
  // Marks where the arguments end in `strings`; what is added from here on goes into the
  // environment.
  const size_t arguments = strings.size();
  strings.insert(strings.end(), {"PULSE_SERVER=unix:/nonexistent", "VELTRO_CAMERAS=none"});
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    // The variables that choose devices are left out of the copy, so that the two set above are
    // not contradicted by others of the same name or kind.
    if (!variable.starts_with("VELTRO_") && !variable.starts_with("PULSE_SERVER=")) strings.emplace_back(variable);
  }
  std::vector<char*> argv, envp;
  // Pointers are taken only now that `strings` is complete. Adding to it later could move the
  // strings, and with them the characters that a short one stores inside itself.
  for (size_t i = 0; i < strings.size(); ++i) (i < arguments ? argv : envp).push_back(strings[i].data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output and errors share one pipe, as they would share a terminal. The copies made by dup2 stay
  // open across exec, while the pipe's original ends close by their O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
  pid_t host = -1;
  const int spawned = posix_spawn(&host, VELTRO_CALL, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // As long as this process kept its own writing end, the pipe would not come to an end when the
  // program does, and the loop below would run into its timeout.
  close(pipe[1]);
  ASSERT_EQ(spawned, 0);

  std::vector<std::string> writes;
  // A packet holds at most PIPE_BUF bytes. With a smaller buffer, a read would throw away the rest
  // of its packet.
  char packet[PIPE_BUF];
  // poll also returns when the writing end has closed; read then gives 0 and ends the loop. If
  // nothing comes for 30 s, the loop ends with the writes so far.
  for (pollfd readable{.fd = pipe[0], .events = POLLIN}; poll(&readable, 1, 30'000) > 0;) {
    const ssize_t size = read(pipe[0], packet, sizeof packet);
    if (size <= 0) break;
    writes.emplace_back(packet, static_cast<size_t>(size));
  }
  close(pipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  EXPECT_EQ(WEXITSTATUS(status), kExitDevice);
  // The pattern must fit a whole packet and allows one line break, at its end. A line written in
  // two pieces would leave a packet without the name or without the break, and two lines in one
  // write would not fit either.
  EXPECT_THAT(writes, AllOf(testing::Each(testing::MatchesRegex("ann: [^\n]*\n")),
                            Contains(HasSubstr("there is no camera at all")), Contains("ann: exit result 0\n")));
}

TEST_F(DeviceTest, ARecordingTellsWhichSpeakerWritesItsSound) {
  const TempDir record;
  const Outcome null = Call({"--record", record.path()}, {"VELTRO_SPEAKERS=null"});
  EXPECT_THAT(null.text, HasSubstr("ann: --record writes playback.wav only through --speaker virtual; the speaker "
                                   "virtual-speaker:null writes none there"));
  // Checked before the second run, which writes into the same folder and does leave the file
  // there.
  EXPECT_FALSE(std::filesystem::exists(record / "playback.wav"));
  // The option wins over the list: VELTRO_SPEAKERS still says null, and the sound is written all
  // the same.
  const Outcome virtual_speaker = Call({"--record", record.path(), "--speaker", "virtual"}, {"VELTRO_SPEAKERS=null"});
  EXPECT_EQ(virtual_speaker.status, 0) << virtual_speaker.text;
  EXPECT_THAT(virtual_speaker.text, Not(HasSubstr("--record writes")));
  EXPECT_TRUE(std::filesystem::exists(record / "playback.wav"));
}

TEST(CommandLineTest, NamesTheOptionAndWhatItTakes) {
  const TempDir folder;
  WriteFile(folder / "file", "");
  std::filesystem::create_directory(folder / "linked");
  // Leads the virtual speaker's file in this folder to another file, for the row that must be
  // refused because of it.
  std::filesystem::create_symlink(folder / "file", folder / "linked/playback.wav");
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } kMistakes[] = {
      {{"-s", "http://127.0.0.1:1", "--id", "ann", "--room", "7"}, "veltro-call: -s is not an option of veltro-call"},
      {{"--id", "ann", "--room", "7"}, "veltro-call: --service URL is required: the service and configuration server"},
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "x"},
       "veltro-call: --room: takes a room's number, from 0 to 4294967295, not \"x\""},
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--mic"},
       "veltro-call: --mic takes one value, tone|tone:HZ|wav:FILE"},
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--seconds", "-1"},
       "veltro-call: --seconds: takes a number of seconds, 0 or more, such as 10 or 2.5, not \"-1\""},
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--mic", "--camera", "none"},
       "veltro-call: --mic takes one value, tone|tone:HZ|wav:FILE"},
      {{"--service", "", "--id", "ann", "--room", "7"},
       "veltro-call: --service URL cannot be empty: the service and configuration server"},
      {{"--service", "http://127.0.0.1:1", "--id", "", "--room", "7"},
       "veltro-call: --id NAME cannot be empty: who to be"},
      // As from a variable of the shell that is not set, which would stand for the option left out.
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--mic", ""},
       "veltro-call: --mic tone|tone:HZ|wav:FILE|FILE.wav|none|default|ID cannot be empty"},
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--camera", ""},
       "veltro-call: --camera pattern|FILE.y4m|FOLDER|none|default|ID cannot be empty"},
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--record", ""},
       "veltro-call: --record DIR cannot be empty"},
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--record", (folder / "file/record").string()},
       "veltro-call: --record " + (folder / "file/record").string() + " cannot be made: Not a directory"},
      // Its playback.wav would be cut in two in the list of speakers.
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--record", (folder / "a,b").string()},
       "veltro-call: --record " + (folder / "a,b").string() +
           ": the virtual speaker's playback.wav in it would go into VELTRO_SPEAKERS, whose entries commas separate"},
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--mic", "a,b.wav"},
       "veltro-call: --mic a,b.wav: a name that goes into VELTRO_MICROPHONES cannot hold a comma"},
      // The library would empty the file that it leads to.
      {{"--service", "http://127.0.0.1:1", "--id", "ann", "--room", "7", "--speaker", "virtual", "--record",
        (folder / "linked").string()},
       "veltro-call: --record " + (folder / "linked").string() + ": " + (folder / "linked/playback.wav").string() +
           " is a symbolic link, which is not followed"},
  };
  // No service runs at the address in these rows, so the messages must come from the command
  // line's own check, before a connection is tried.
  for (const auto& mistake : kMistakes) {
    std::vector<std::string> command = {VELTRO_CALL};
    command.insert(command.end(), mistake.arguments.begin(), mistake.arguments.end());
    ChildProcess host(command);
    EXPECT_EQ(host.Wait(), kExitCommandLine);
    EXPECT_THAT(host.err(), HasSubstr(mistake.message));
  }
  // A folder with a comma in its name has to be refused before it is made, so that a mistyped
  // option leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "a,b"));
  ChildProcess help({VELTRO_CALL, "--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_THAT(help.out(), AllOf(HasSubstr("0 leaves at once"), HasSubstr("Ctrl-C or SIGTERM leaves the room"),
                                HasSubstr("2 the command line is wrong, such as a --record folder that cannot be made"),
                                HasSubstr("1 the start, the entry, the stay or the leave failed"),
                                HasSubstr("4 a recording could not be made or written, or stopped"),
                                HasSubstr("percent-encoded, as %2E for .")));
}

// Another process that shares the log, and fails its sign-in all the while.
class ForeignWriter {
 public:
  explicit ForeignWriter(const std::filesystem::path& log)
      : thread_([this, log](std::stop_token stop) {
          // O_APPEND puts each write at the current end of the log, so lines of several processes
          // follow one another instead of overwriting each other.
          const int file = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
          // No process of this machine has a thread of this id: it is beyond the kernel's largest.
          const std::string line = "2026/01/01 00:00:00.000 | F | thread:4194305 | App     | " + std::string(66, ' ') +
                                   " | ERROR. Sign-in failed: SignIn named no identifier.\n";
          for (; !stop.stop_requested(); std::this_thread::sleep_for(1ms)) {
            // Only successful writes are counted, so a log that could not be opened does not look
            // like one that is filling up. After each burst of 50 the thread rests for a
            // millisecond.
            for (int i = 0; i < kBurst; ++i) lines_ += write(file, line.data(), line.size()) > 0;
          }
          close(file);
        }) {}

  // Enough that reading them all takes a while, in which more come.
  bool HasWrittenPlenty() const { return lines_ >= 100 * kBurst; }

 private:
  static constexpr int kBurst = 50;

  std::atomic<int> lines_ = 0;
  // Declared last, so that the counter exists before the thread starts. On destruction it goes
  // first: it asks the thread to stop and joins it while lines_ is still there.
  std::jthread thread_;
};

TEST_F(CallTest, AFailedStartNamesItsStepCodeAndThisRunsLogLine) {
  const TempDir folder;
  // Kept for the length of the test, so that no other process can take the port and accept the
  // connection that is meant to be refused.
  const LoopbackPeer closed(SOCK_STREAM);  // bound, and listening to no one
  const std::vector<std::string> command = {
      VELTRO_CALL,  "--service",  "http://127.0.0.1:" + std::to_string(closed.port()), "--id", "ann", "--room", "7",
      "--data-dir", folder.path()};
  // An earlier run's cause is on disk already, and another process's comes in meanwhile.
  ChildProcess earlier(
      {VELTRO_CALL, "--service", "ftp://127.0.0.1", "--id", "ann", "--room", "7", "--data-dir", folder.path()});
  // This run fails for another reason, a URL of the wrong kind, and has ended before the others
  // begin. Its cause is thus an older line of the same log, which they must not quote.
  ASSERT_EQ(earlier.Wait(), 1);
  ASSERT_THAT(earlier.err(), HasSubstr("Sign-in failed: the service URL"));
  std::filesystem::path log;
  for (const auto& file : std::filesystem::directory_iterator(folder.path())) log = file.path();
  ForeignWriter other(log);
  // 5,000 foreign lines have to be in the log before the first run starts, so that the program
  // meets them while it looks for its own.
  ASSERT_TRUE(WaitUntil([&] { return other.HasWrittenPlenty(); }));
  // Each run races with the other writer in its own way, so one success would prove little.
  for (int run = 0; run < 3; ++run) {
    ChildProcess host(command);
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_THAT(host.out(), HasSubstr("ann: start result 1"));
    // Three causes of a failed sign-in are in this log by now. Only the refused connection belongs
    // to this run, and the pattern goes on past "Sign-in failed: " to tell it from the others.
    EXPECT_THAT(host.err(),
                testing::ContainsRegex("ann: StartContext failed with code 1; the log " + folder.path().string() +
                                       "/ZOVIDUVI_[0-9]{8}\\.log says why: \"ERROR\\. Sign-in failed: "
                                       "the service cannot be reached: the connection was refused"));
  }

  // A data folder that cannot be made, or whose log is a named pipe, is passed over for the program's own, and so is
  // the log that is quoted.
  WriteFile(folder / "file", "");
  const TempDir piped;
  // The log is named after the day, so the pipe is laid out for tomorrow as well, in case midnight
  // passes during the test.
  for (const std::time_t day : {std::time(nullptr), std::time(nullptr) + 24 * 3600}) {
    char name[32] = "";
    std::strftime(name, sizeof name, "ZOVIDUVI_%Y%m%d.log", std::localtime(&day));
    MakeNamedPipe(piped / name);
  }
  // The first folder cannot be made because its parent is a plain file. The second exists, but a
  // pipe stands where its log should go.
  for (const std::filesystem::path& data : {folder / "file/data", piped.path()}) {
    std::vector<std::string> elsewhere = command;
    // The command ends with the value of --data-dir, so replacing its last word changes just the
    // folder.
    elsewhere.back() = data.string();
    ChildProcess host(elsewhere);
    EXPECT_EQ(host.Wait(), 1) << data;
    EXPECT_THAT(host.err(), testing::ContainsRegex("ann: StartContext failed with code 1; the log " +
                                                   std::filesystem::path(VELTRO_CALL).parent_path().string() +
                                                   "/ZOVIDUVI_[0-9]{8}\\.log says why: \"ERROR\\. Sign-in failed: "
                                                   "the service cannot be reached"));
  }
}

TEST_F(CallTest, AStartThatWaitsSaysWhatForAndEndsWithCtrlC) {
  // Atomic because it is set while the service answers a request and read in the test's own wait.
  std::atomic<bool> asked = false;
  service_.http().SetScript(service::path::kSignIn, [&](const service::HttpRequest&) {
    asked = true;
    // The reply is held from within the request itself, so the program is certain to be waiting
    // for its sign-in when the signal comes.
    service_.http().Hold();
    return std::optional<service::HttpReply>();
  });
  const TempDir folder;
  ChildProcess waiting(
      {VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7", "--data-dir", folder.path()});
  ASSERT_TRUE(WaitUntil([&] { return asked.load(); }));
  EXPECT_TRUE(WaitUntil([&] {
    return waiting.err().find(
               "ann: waiting for the service to sign in (it gives up within 30 s); Ctrl-C ends the wait") !=
           std::string::npos;
  }));
  waiting.Signal(SIGINT);
  EXPECT_EQ(waiting.Wait(), kExitCancelled);
  EXPECT_THAT(waiting.err(), AllOf(HasSubstr("ann: the start was cancelled"),
                                   HasSubstr("ann: status 130: Ctrl-C or SIGTERM came before the call began")));
  // Resumed only after the program has ended, so that a late answer cannot have ended the wait in
  // place of the signal.
  service_.http().Resume();
}

// The room never answers the leave: a signal still ends the program within a few seconds, and a second one at once.
TEST_F(CallTest, NoWaitOutlastsASignalByMoreThanAFewSeconds) {
  // kAlways keeps the order in force for the runs below, each of which sends a leave of its own.
  service_.room().Inject(cmd::kQuit, {.drop = true}, service::kAlways);
  // The name is that of the first signal, which the program is to blame for the short stay. A
  // second signal only hastens the end.
  const struct {
    std::vector<int> signals;
    std::string name;
  } kSignals[] = {{{SIGINT}, "Ctrl-C"}, {{SIGTERM}, "SIGTERM"}, {{SIGTERM, SIGINT}, "SIGTERM"}};
  for (const auto& [signals, name] : kSignals) {
    const TempDir data;
    ChildProcess host({VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7", "--seconds", "60",
                       "--mic", "none", "--speaker", "none", "--camera", "none", "--data-dir", data.path()});
    ASSERT_EQ(host.AwaitLine("ann: enter result "), "0") << host.err();
    const auto begin = std::chrono::steady_clock::now();
    host.Signal(signals.front());
    const std::string waiting =
        "ann: waiting for the room to let this member leave (it gives up within 15 s), for at most ";
    if (signals.size() > 1) {
      // The second signal waits for this line, so that it arrives during the leave. Sent at once,
      // it could come before the program had begun to act on the first.
      EXPECT_TRUE(WaitUntil([&] { return host.err().find(waiting) != std::string::npos; })) << host.err();
      host.Signal(signals.back());
    }
    const std::optional<int> status = host.Wait();
    // Far less than the 60 s of the stay. The measured time runs from the first signal, and
    // includes the wait for the message where there are two.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    SCOPED_TRACE(host.err());
    EXPECT_EQ(status, kExitCancelled);
    EXPECT_THAT(host.err(), HasSubstr(waiting));
    // A second signal ends the program on the spot, so its closing status line is missing although
    // the status is still 130.
    if (signals.size() > 1) {
      EXPECT_THAT(host.err(), Not(HasSubstr("ann: status")));
    } else {
      EXPECT_THAT(host.err(),
                  AllOf(HasSubstr("ann: the room did not answer the leave within 5 s of " + name + '\n'),
                        testing::ContainsRegex("ann: " + name +
                                               " cut the stay short, after [0-9.]+ of 60.0 s\nann: "
                                               "status 130: Ctrl-C or SIGTERM came before the call began")));
    }
  }
}

// The room never answers the leave, which the library gives up in the end.
TEST_F(CallTest, ALeaveThatIsNotAnsweredIsToldAsTheLeave) {
  // Unlike in the test above, no signal comes. The program waits until the library itself gives
  // up, about 15 s, and the status is 1 for a failure and not 130.
  service_.room().Inject(cmd::kQuit, {.drop = true}, service::kAlways);
  const TempDir data;
  ChildProcess host({VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7", "--seconds", "0.2",
                     "--mic", "none", "--speaker", "none", "--camera", "none", "--data-dir", data.path()});
  EXPECT_EQ(host.Wait(), 1);
  // The stay itself went well, so the failure must be told as the leave's and not as an end of the
  // stay.
  EXPECT_THAT(host.err(),
              AllOf(HasSubstr("ann: waiting for the room to let this member leave (it gives up within 15 s); Ctrl-C "
                              "ends the wait"),
                    HasSubstr("ann: the leave ended with code 1005: the room server did not answer it"),
                    HasSubstr("ann: status 1: the start, the entry, the stay or the leave failed\n"),
                    Not(HasSubstr("the stay ended"))));
}

// A log that could be written is named, and its line of the cause quoted; where none could be, the program says so.
TEST_F(CallTest, AFailureNamesTheLogThatIsThereOrSaysThatNoneCouldBe) {
  const TempDir data;
  // The authentication data is longer than the library takes, 500 bytes against 423, so the entry
  // fails after a successful start and the log is there to be quoted.
  ChildProcess refused({VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7", "--auth",
                        std::string(500, 'a'), "--data-dir", data.path()});
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_THAT(refused.err(),
              testing::ContainsRegex("ann: EnterRoom failed with code 1004; the log " + data.path().string() +
                                     "/ZOVIDUVI_[0-9]{8}\\.log says why: \"\\*{6}ERROR\\. EnterRoom "
                                     "failed\\. auth_buffer_len = 500, more than 423\\.\"\n"));

  // Neither the data folder nor the program's own can take the log.
  const TempDir folder;
  const std::filesystem::path program = folder / "veltro-call";
  // The program falls back on the folder that it lies in. A copy of its own lets the test spoil
  // that folder without touching the real one.
  std::filesystem::copy_file(VELTRO_CALL, program);
  for (const std::time_t day : {std::time(nullptr), std::time(nullptr) + 24 * 3600}) {
    char name[32] = "";
    std::strftime(name, sizeof name, "ZOVIDUVI_%Y%m%d.log", std::localtime(&day));
    // A folder with the log's name keeps a file of that name from being opened. Tomorrow's is
    // taken too, for a test that runs over midnight.
    std::filesystem::create_directory(folder / name);
  }
  WriteFile(folder / "file", "");
  const LoopbackPeer closed(SOCK_STREAM);
  ChildProcess host({program, "--service", "http://127.0.0.1:" + std::to_string(closed.port()), "--id", "ann", "--room",
                     "7", "--data-dir", folder / "file/data"});
  EXPECT_EQ(host.Wait(), 1);
  // The message names both folders that were tried, the one asked for first and then the program's
  // own.
  EXPECT_THAT(host.err(), HasSubstr("ann: StartContext failed with code 1; nothing says why: the log could be written "
                                    "neither in " +
                                    (folder / "file/data").string() + " nor in " + folder.path().string() + '\n'));
}

// The only room server that the service names takes no connection: the entry fails at once, for the reason that the
// system gives.
TEST_F(CallTest, AnEntryThatTheRoomServerRefusesQuotesTheRefusal) {
  const LoopbackPeer closed(SOCK_STREAM);
  // The list is replaced and not extended, so the library has no second server that could let the
  // member in.
  service_.app().Change([&](auto& policy) { policy.room_servers = {{closed.ip(), closed.port()}}; });
  const TempDir data;
  ChildProcess host({VELTRO_CALL, "--service", service_.url(), "--id", "ann", "--room", "7", "--mic", "none",
                     "--speaker", "none", "--camera", "none", "--data-dir", data.path()});
  EXPECT_EQ(host.Wait(), 1);
  EXPECT_THAT(host.err(),
              testing::ContainsRegex(
                  "ann: EnterRoom failed with code 1005; the log " + data.path().string() +
                  "/ZOVIDUVI_[0-9]{8}\\.log says why: \"The socket to the room server 127\\.0\\.0\\.1:" +
                  std::to_string(closed.port()) + " \\(TCP\\) could not be opened: Connection refused\\.\"\n"));
}

// Starts with a call in progress between Ann and Bob, and with a second room server that shares
// the first one's rooms, so that a member moved there still meets the others.
class RedirectTest : public CallTest {
 protected:
  void SetUp() override {
    service_.app().Change([&](auto& policy) { policy.redirect_servers = {{second_.ip(), second_.port()}}; });
    // Both must be hearing and seeing each other before a redirect is ordered; otherwise a call
    // that had never worked could pass for one that the redirect broke.
    ExpectCallToGoOn();
  }

  void ExpectCallToGoOn() {
    ExpectToMeet(ann_, kBob);
    ExpectToMeet(bob_, kAnn);
  }

  // Holds a pointer to the first room server, which belongs to the base class and so outlives it.
  // The members are declared after it and are destroyed before it.
  service::RoomServer second_{{.ip = "127.0.0.2", .share_rooms_with = &service_.room()}};
  Member ann_{service_.url(), kAnn};
  Member bob_{service_.url(), kBob};
};

TEST_F(RedirectTest, MovesTheCallWithoutTheHostsNoticing) {
  const auto callbacks = [&] { return std::pair(ann_.Callbacks(), bob_.Callbacks()); };
  // Taken before the redirect and compared afterwards: equal lists mean that neither host was told
  // of the move.
  const auto before = callbacks();
  ASSERT_TRUE(service_.room().OrderRedirect(kAnnId));
  // The leave that arrives at the first server shows that Ann has changed over, so what is heard
  // and seen from here on is carried by the second.
  ASSERT_TRUE(service_.room().Await(cmd::kQuit, kPatience));
  ExpectCallToGoOn();
  EXPECT_TRUE(second_.Serves(kAnnId));
  EXPECT_EQ(callbacks(), before);

  // Somebody new enters after the move, which shows that Ann still learns of changes in the room
  // and can receive a sender she had not met before.
  const Persona kCyd{"cyd", 2100, 128};
  const Member cyd(service_.url(), kCyd);
  ExpectToMeet(ann_, kCyd);
  EXPECT_THAT(ann_.Callbacks(), Contains("endpoints enter cyd"));
  EXPECT_EQ(ann_.Leave(), 0) << ann_.process.err();
  // Her leave has to reach the server that serves her now, and not the one that she entered by.
  EXPECT_GE(second_.Count(cmd::kQuit), 1u);
}

TEST_F(RedirectTest, ThatIsRefusedLeavesTheCallAsItWas) {
  const auto before = ann_.Callbacks();
  // The second server refuses each attempt, however often the library tries again.
  second_.Inject(cmd::kPbEnter, {.refuse = service::kRoomFull}, service::kAlways);
  ASSERT_TRUE(service_.room().OrderRedirect(kAnnId));
  // Without this wait, the checks below could run before the move had been tried and would prove
  // nothing.
  ASSERT_TRUE(second_.Await(cmd::kPbEnter, kPatience));
  ExpectCallToGoOn();
  EXPECT_EQ(ann_.Callbacks(), before);
  // Must stand before Ann's own leave, which sends this command to the first server. Until then a
  // count of 0 means that she did not give up her old place for one that she was refused.
  EXPECT_EQ(service_.room().Count(cmd::kQuit), 0u);
  EXPECT_EQ(ann_.Leave(), 0) << ann_.process.err();
}

}  // namespace
}  // namespace veltro::test
