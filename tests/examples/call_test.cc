// veltro-call as its user runs it, where the disk, the log or the sound server lets it down.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "service/service.h"
#include "tests/support/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/sound_server.h"
#include "tests/support/thread_limit.h"
#include "tests/support/wait.h"

namespace veltro::test {
namespace {

namespace cmd = service::cmd;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr int kExitRecording = 4;
constexpr int kExitUnnamed = 5;
// Of a file, as `ulimit -f` sets it: the virtual speaker's playback.wav holds 2.08 s of sound at most.
constexpr size_t kFileLimit = 400'002;

std::string TodaysLog() {
  const std::time_t now = std::time(nullptr);
  char name[32] = "";
  std::strftime(name, sizeof name, "ZOVIDUVI_%Y%m%d.log", std::localtime(&now));
  return name;
}

// The program under a limit on the size of its files, as a shell's `ulimit -f` leaves it: a write past the limit also
// sends SIGXFSZ, which ends a process that does not ignore it.
std::vector<std::string> Limited(size_t limit, const std::vector<std::string>& command) {
  std::vector<std::string> limited = {"prlimit", "--fsize=" + std::to_string(limit), "--"};
  limited.insert(limited.end(), command.begin(), command.end());
  return limited;
}

// The seconds of sound that a file of 48 kHz stereo holds, by its header, as its length also shows.
double SecondsIn(const std::filesystem::path& wav) {
  const std::string file = ReadFile(wav);
  EXPECT_EQ(ReadWav(wav).samples.size() * 2 + 44, file.size());
  return static_cast<double>(ReadWav(wav).samples.size()) / 2 / 48000;
}

// Whether a line of the log in the folder holds `text`.
bool LogHas(const std::filesystem::path& data, const std::string& text) {
  return ReadFile(data / TodaysLog()).find(text) != std::string::npos;
}

// From now on the program's log takes no more lines, as on a full disk: its file is at the limit on the size of the
// program's files. What the program prints is short of it.
void TakesNoMoreLines(const ChildProcess& program, const std::filesystem::path& log) {
  ChildProcess limit({"prlimit", "--pid", std::to_string(program.pid()),
                      "--fsize=" + std::to_string(std::filesystem::file_size(log))});
  ASSERT_EQ(limit.Wait(), 0) << limit.err();
}

// The address sanitizer's runtime would refuse a program into which a library is loaded before it.
std::string WithPreloadedLibrary() {
  const char* given = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (given && *given ? std::string(given) + ":" : "") + "verify_asan_link_order=0";
}

// A member who sends a tone, and the camera given, for so many seconds, with its log in its own folder beneath `data`.
std::vector<std::string> Member(const std::string& service, const std::string& id, const std::string& seconds,
                                const char* camera, const std::filesystem::path& data) {
  return {VELTRO_CALL, "--service", service,     "--id", id,         "--room", "7",          "--seconds", seconds,
          "--mic",     "tone",      "--speaker", "null", "--camera", camera,   "--data-dir", data / id};
}

class PlaybackTest : public testing::Test {
 protected:
  std::vector<std::string> Command(const std::filesystem::path& record, const std::filesystem::path& data,
                                   const std::vector<std::string>& more, const std::string& id = "watcher") const {
    std::vector<std::string> command = {VELTRO_CALL, "--service", service_.url(), "--id", id,           "--room", "7",
                                        "--camera",  "none",      "--record",     record, "--data-dir", data};
    command.insert(command.end(), more.begin(), more.end());
    return command;
  }

  // A watcher in a folder of its own that records for `seconds`, whose log is already past the file size limit that
  // it runs under, and whose recording can take `cut` seconds of sound, or all that comes where that is 0.
  std::unique_ptr<ChildProcess> CutWatcher(const std::string& name, double cut, int seconds, size_t index,
                                           std::vector<std::string> environment = {}) const {
    const size_t limit = 44 + static_cast<size_t>((cut > 0 ? cut : seconds + 10) * kBytesPerSecond);
    const std::filesystem::path log = folder_ / name / "data" / TodaysLog();
    std::filesystem::create_directories(log.parent_path());
    WriteFile(log, std::string(limit + 1000, 'x') + '\n');
    return std::make_unique<ChildProcess>(
        Limited(limit, Command(folder_ / name / "record", log.parent_path(),
                               {"--mic", "none", "--speaker", "virtual", "--seconds", std::to_string(seconds)},
                               "watcher" + std::to_string(index))),
        std::move(environment));
  }

  static constexpr size_t kBytesPerSecond = 48000 * 2 * 2;
  service::Service service_;
  const TempDir folder_;
};

// Of a disk that holds the log too, as the README's own call has it beside the program: the log cannot take the line on
// the speaker's loss, and the file's header tells.
TEST_F(PlaybackTest, ThatStopsWhereTheLogCannotTakeALineIsToldByItsHeader) {
  const std::filesystem::path log = folder_ / "data" / TodaysLog();
  std::filesystem::create_directories(log.parent_path());
  WriteFile(log, std::string(kFileLimit + 1000, 'x') + '\n');
  ChildProcess watcher(Limited(kFileLimit, Command(folder_ / "record", folder_ / "data",
                                                   {"--mic", "none", "--speaker", "virtual", "--seconds", "6"})));
  EXPECT_EQ(watcher.Wait(), kExitRecording) << watcher.err();
  const std::string wav = (folder_ / "record/playback.wav").string();
  EXPECT_THAT(watcher.err(),
              testing::ContainsRegex("watcher: the recording \"" + wav +
                                     "\" stopped after 2\\.08 s of sound, of [0-9]+\\.[0-9] s that its speaker played; "
                                     "no line of the log says why\n"));
  EXPECT_THAT(watcher.err(), HasSubstr("watcher: status 4: a recording could not be made or written, or stopped\n"));
  EXPECT_NEAR(SecondsIn(wav), 2.08, 0.01);
  EXPECT_EQ(std::filesystem::file_size(log), kFileLimit + 1001);  // nothing more could be logged
}

// A log that takes no line from the start, as on a full disk, stays where the library opened it: the failure of a
// device is told without a cause, and without blaming the folder beside the program, which the log never went to.
TEST_F(PlaybackTest, OfALogThatTakesNoLineTheDeviceThatFailedNamesOnlyTheFolderItWentTo) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread checker's runtime writes a file of its own before the program begins, which no file may";
#endif
  const std::filesystem::path data = folder_ / "data";
  // What the program prints goes through a pipe, which no limit on the size of files holds back.
  std::vector<std::string> command = {"sh", "-c", "\"$@\" 2>&1 | cat >&2", "sh"};
  for (const std::string& argument : Limited(0, {VELTRO_CALL, "--service", service_.url(), "--id", "host", "--room",
                                                 "7", "--mic", "wav:" + (folder_ / "missing.wav").string(), "--speaker",
                                                 "null", "--camera", "none", "--seconds", "1", "--data-dir", data})) {
    command.push_back(argument);
  }
  ChildProcess host(command);
  EXPECT_EQ(host.Wait(), 0) << host.err();
  EXPECT_THAT(host.err(), AllOf(HasSubstr(" did not open, with code 1; nothing says why: the log could not be written "
                                          "in " +
                                          data.string() + "\n"),
                                HasSubstr("host: status 3: ")));
  EXPECT_EQ(std::filesystem::file_size(data / TodaysLog()), 0u);
}

// Where the log cannot take the line on the speaker's loss, a recording cut in the last quarter of the stay is told
// all the same, for its file no longer grows as the stay ends; one that fell behind, as on a loaded machine, here for
// want of the processor for 4 s, but that went on writing is not.
TEST_F(PlaybackTest, ThatStopsLateIsToldAndOneThatFellBehindIsNot) {
  const struct {
    const char* name;
    double cut;  // the seconds of sound that the file can take, or 0 for as many as come
  } cases[] = {{"cut at 8 s of 10", 8}, {"cut at 9 s of 10", 9}, {"fell behind", 0}};
  std::vector<std::unique_ptr<ChildProcess>> watchers;
  for (const auto& [name, cut] : cases) watchers.push_back(CutWatcher(name, cut, 10, watchers.size()));
  const std::filesystem::path behind = folder_ / "fell behind/record/playback.wav";
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code missing;
    return std::filesystem::file_size(behind, missing) > 44 + kBytesPerSecond && !missing;
  })) << watchers.back()->err();
  watchers.back()->Signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  watchers.back()->Signal(SIGCONT);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [name, cut] = cases[i];
    SCOPED_TRACE(name);
    ChildProcess& watcher = *watchers[i];
    const std::string wav = (folder_ / name / "record/playback.wav").string();
    if (cut > 0) {
      EXPECT_EQ(watcher.Wait(), kExitRecording) << watcher.err();
      EXPECT_THAT(watcher.err(),
                  testing::ContainsRegex(": the recording \"" + wav + "\" stopped after " +
                                         std::to_string(static_cast<int>(cut)) +
                                         "\\.00 s of sound, of 1[0-9]\\.[0-9] s that its speaker played; no line "
                                         "of the log says why\n"));
      EXPECT_NEAR(SecondsIn(wav), cut, 0.01);
    } else {
      EXPECT_EQ(watcher.Wait(), 0) << watcher.err();
      EXPECT_THAT(watcher.err(), Not(HasSubstr("stopped")));
      EXPECT_LT(SecondsIn(wav), 8);  // it did fall behind
    }
  }
}

// A call stopped across the end of its stay, as Ctrl-Z and `fg` do, whose speaker had been held up a moment before and
// writes again only a moment after the program goes on: the time in which it was stopped is no stillness, so a file
// that grows after is not taken for one that stopped, and one that was cut before the stop is told all the same.
TEST_F(PlaybackTest, ThatIsPausedAcrossTheEndOfTheStayIsJudgedByTheTimeTheProgramRan) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer holds SIGCONT's handler back to a moment of its own, which a loaded machine "
                  "puts beyond the mark that the stop's end left";
#endif
  const struct {
    const char* name;
    double cut;  // the seconds of sound that the file can take, or 0 for as many as come
  } cases[] = {{"grows after", 0}, {"cut at 8 s of 10", 8}};
  const std::filesystem::path hold = folder_ / "hold";
  std::vector<std::unique_ptr<ChildProcess>> watchers;
  for (const auto& [name, cut] : cases) {
    watchers.push_back(
        CutWatcher(name, cut, 10, watchers.size(),
                   {"LD_PRELOAD=" LATE_SPEAKER, WithPreloadedLibrary(), "VELTRO_TEST_HOLD=" + hold.string()}));
  }
  for (size_t i = 0; i < watchers.size(); ++i) {
    ASSERT_EQ(watchers[i]->AwaitLine("watcher" + std::to_string(i) + ": enter result "), "0") << watchers[i]->err();
  }
  // The program sees the file still before it is stopped, as it may on a loaded machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(8200));
  WriteFile(hold, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto& watcher : watchers) watcher->Signal(SIGSTOP);
  const std::filesystem::path grows = folder_ / cases[0].name / "record/playback.wav";
  const std::uintmax_t stopped_at = std::filesystem::file_size(grows);
  std::filesystem::remove(hold);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  for (const auto& watcher : watchers) watcher->Signal(SIGCONT);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [name, cut] = cases[i];
    SCOPED_TRACE(name);
    ChildProcess& watcher = *watchers[i];
    const std::string wav = (folder_ / name / "record/playback.wav").string();
    if (cut > 0) {
      EXPECT_EQ(watcher.Wait(), kExitRecording) << watcher.err();
      EXPECT_THAT(watcher.err(), testing::ContainsRegex(": the recording \"" + wav +
                                                        "\" stopped after 8\\.00 s of sound, of [0-9]+\\.[0-9] s that "
                                                        "its speaker played; no line of the log says why\n"));
    } else {
      EXPECT_EQ(watcher.Wait(), 0) << watcher.err();
      EXPECT_THAT(watcher.err(), Not(HasSubstr("stopped")));
      EXPECT_GT(std::filesystem::file_size(wav), stopped_at);  // it grew after the pause
    }
  }
}

// A main loop that the host's own work holds up 2 s at each turn, from the moment the recording stops, still runs: the
// file that no longer grows is told as stopped, and not waited for as if the program were stopped.
TEST_F(PlaybackTest, ThatStopsWhileTheMainLoopIsSlowIsTold) {
  const std::filesystem::path slow = folder_ / "slow";
  std::unique_ptr<ChildProcess> watcher = CutWatcher(
      "slow turns", 3, 6, 0, {"LD_PRELOAD=" SLOW_TURNS, WithPreloadedLibrary(), "VELTRO_TEST_SLOW=" + slow.string()});
  const std::filesystem::path wav = folder_ / "slow turns/record/playback.wav";
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code missing;
    return std::filesystem::file_size(wav, missing) >= 44 + 3 * kBytesPerSecond && !missing;
  })) << watcher->err();
  WriteFile(slow, "");
  EXPECT_EQ(watcher->Wait(), kExitRecording) << watcher->err();
  EXPECT_THAT(watcher->err(), testing::ContainsRegex(": the recording \"" + wav.string() +
                                                     "\" stopped after 3\\.00 s of sound, of [0-9]+\\.[0-9] s that its "
                                                     "speaker played; no line of the log says why\n"));
}

// Where the room ends the stay by itself, a recording cut seconds before is told all the same, though the log cannot
// take the line on its loss; one that was still being written as the exit came is not.
TEST_F(PlaybackTest, ThatStopsBeforeTheRoomEndsTheStayIsTold) {
  const struct {
    const char* name;
    double cut;  // the seconds of sound that the file can take, or 0 for as many as come
  } cases[] = {{"cut at 10 s", 10}, {"still written", 0}};
  std::vector<std::unique_ptr<ChildProcess>> watchers;
  for (const auto& [name, cut] : cases) watchers.push_back(CutWatcher(name, cut, 60, watchers.size()));
  // The room puts both out once the cut file has held its 10 s, as this test sees it, for twice the 2 s after which its
  // watcher takes a file that does not grow for stopped: the watcher sees the last growth a moment later, and counts
  // only the time in which it ran. That is well before a quarter of the time is left.
  const std::filesystem::path cut = folder_ / "cut at 10 s/record/playback.wav";
  constexpr auto kStill = std::chrono::seconds(4);
  std::uintmax_t size = 0;
  auto grown = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::error_code missing;
        const std::uintmax_t now = std::filesystem::file_size(cut, missing);
        if (missing) return false;
        if (now != size) grown = std::chrono::steady_clock::now();
        size = now;
        return size >= 44 + 10 * kBytesPerSecond && std::chrono::steady_clock::now() - grown >= kStill;
      },
      std::chrono::seconds(60)))
      << size << " bytes; " << watchers.front()->err();
  for (size_t i = 0; i < watchers.size(); ++i) {
    EXPECT_TRUE(service_.room().Kick(service_.directory().IdOf("watcher" + std::to_string(i))));
  }

  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [name, cut] = cases[i];
    SCOPED_TRACE(name);
    ChildProcess& watcher = *watchers[i];
    EXPECT_EQ(watcher.Wait(), 1) << watcher.err();  // for the stay that the room ended
    const std::string wav = (folder_ / name / "record/playback.wav").string();
    if (cut > 0) {
      EXPECT_THAT(watcher.err(),
                  testing::ContainsRegex(": the recording \"" + wav +
                                         "\" stopped after 10\\.00 s of sound, of [0-9]+\\.[0-9] s that its speaker "
                                         "played; no line of the log says why\n"));
    } else {
      EXPECT_THAT(watcher.err(), Not(HasSubstr("stopped")));
    }
  }
}

// A path that holds what the log escapes is sought there as the log shows it, and shown once in the program's lines.
TEST_F(PlaybackTest, WhosePathTheLogEscapesIsFoundThereAndShownOnce) {
  const std::filesystem::path record = folder_ / "b\\o\"b";
  ChildProcess watcher(Limited(
      kFileLimit, Command(record, folder_ / "data", {"--mic", "none", "--speaker", "virtual", "--seconds", "3"})));
  EXPECT_EQ(watcher.Wait(), kExitRecording) << watcher.err();
  const std::string shown = folder_.path().string() + "/b\\\\o\"b/playback.wav";
  EXPECT_THAT(watcher.err(),
              HasSubstr("watcher: the recording \"" + shown +
                        "\" stopped: the log says why: \"Audio device lost: virtual-speaker:wav:" + shown +
                        ": cannot write " + shown + " after 2.08 s of sound: File too large\"\n"));

  // A device that did not open, and a name that gives none, are quoted from the log as well.
  const std::string missing = (folder_ / "a\\b.wav").string();
  ChildProcess unopened(Command(folder_ / "other", folder_ / "data", {"--mic", missing, "--speaker", "null"}),
                        {"VELTRO_MICROPHONES=", "VELTRO_SPEAKERS="});
  EXPECT_EQ(unopened.Wait(), 3) << unopened.err();
  const std::string missing_shown = folder_.path().string() + "/a\\\\b.wav";
  EXPECT_THAT(
      unopened.err(),
      AllOf(HasSubstr("watcher: the microphone virtual-microphone:wav:" + missing_shown + " did not open, with code "),
            HasSubstr("; the log says why: \""), HasSubstr("there is no file " + missing_shown)));
}

// A microphone or a speaker that cannot be opened at its first start opens when it is tried again, and the call goes
// on; a recording that it then makes is judged by the time that its speaker played since it opened.
TEST_F(PlaybackTest, ADeviceThatOpensAtItsSecondStartGoesOn) {
  const std::filesystem::path clip = folder_ / "clip.wav";
  WriteWav(clip, Tone(440, std::chrono::seconds(1)));
  const std::string preload = "LD_PRELOAD=" UNOPENED_SOUND_FILE;
  {
    SCOPED_TRACE("microphone");
    // The default microphone, which the library opens to learn its id, reads no file.
    ChildProcess host(
        {VELTRO_CALL, "--service", service_.url(), "--id", "host", "--room", "7", "--mic", "wav:" + clip.string(),
         "--speaker", "null", "--camera", "none", "--seconds", "1", "--data-dir", folder_ / "mic"},
        {preload, WithPreloadedLibrary(), "UNOPENED_READING=1", "VELTRO_MICROPHONES=tone"});
    EXPECT_EQ(host.Wait(), 0) << host.err();
    EXPECT_THAT(host.err(), Not(HasSubstr("did not open")));
    EXPECT_TRUE(LogHas(folder_ / "mic", "Audio device cannot be opened: virtual-microphone:wav:" + clip.string()));
  }
  {
    SCOPED_TRACE("speaker");
    // The default speaker, which the library opens to learn its id, writes no file; the recording takes 1 s of sound.
    const size_t limit = 44 + kBytesPerSecond;
    const std::filesystem::path log = folder_ / "speaker" / TodaysLog();
    std::filesystem::create_directories(log.parent_path());
    WriteFile(log, std::string(limit + 1000, 'x') + '\n');
    ChildProcess host(Limited(limit, Command(folder_ / "record", log.parent_path(),
                                             {"--mic", "none", "--speaker", "virtual", "--seconds", "4"}, "host")),
                      {preload, WithPreloadedLibrary(), "UNOPENED_WRITING=1", "VELTRO_SPEAKERS=null:first"});
    EXPECT_EQ(host.Wait(), kExitRecording) << host.err();
    EXPECT_THAT(host.err(), Not(HasSubstr("did not open")));
    EXPECT_THAT(host.err(), testing::ContainsRegex("stopped after 1\\.00 s of sound, of [3-9]\\.[0-9] s that its "
                                                   "speaker played; no line of the log says why\n"));
  }
}

// The sound server stalls as the devices open, and the speaker loses its file and its thread ends before the stay
// begins: its line is this run's all the same.
TEST_F(PlaybackTest, WhoseThreadEndedBeforeTheStayIsToldFromTheLog) {
  SoundServer sound({"speakers"});
  service_.room().Inject(cmd::kPbEnter, {.hold = true});
  ChildProcess watcher(Limited(kFileLimit, Command(folder_ / "record", folder_ / "data",
                                                   {"--mic", "pulse-source:speakers.monitor", "--speaker", "virtual",
                                                    "--seconds", "0"})),
                       {"VELTRO_MICROPHONES=", "VELTRO_SPEAKERS="});
  ASSERT_TRUE(service_.room().Await(cmd::kPbEnter));
  std::optional<SoundServer::Stalled> stall(sound);
  service_.room().Release();
  ASSERT_EQ(watcher.AwaitLine("watcher: enter result "), "0") << watcher.err();
  const std::filesystem::path wav = folder_ / "record/playback.wav";
  EXPECT_TRUE(WaitUntil([&] { return LogHas(folder_ / "data", "Audio device lost: "); })) << watcher.err();
  stall.reset();
  EXPECT_EQ(watcher.Wait(), kExitRecording) << watcher.err();
  EXPECT_THAT(watcher.err(), HasSubstr("watcher: the recording \"" + wav.string() +
                                       "\" stopped: the log says why: \"Audio device lost: "));
}

// A sound server that goes away in the call takes the microphone and the speaker with it. The library tells the host
// that they went, and its log why, and the program tells each and ends with the status of a device that failed; so
// it does where the log can take no more lines, as on a full disk, and then says that the log holds none on why.
TEST_F(PlaybackTest, OfASoundServerLostInTheCallAreEachToldWithTheLogsLine) {
  for (const bool is_logged : {true, false}) {
    SCOPED_TRACE(is_logged ? "logged" : "the log takes no more lines");
    SoundServer sound({"speakers"});
    const std::filesystem::path data = folder_ / (is_logged ? "logged" : "unlogged");
    ChildProcess host({VELTRO_CALL, "--service", service_.url(), "--id", "host", "--room", "7", "--mic", "default",
                       "--speaker", "default", "--camera", "none", "--seconds", "6", "--data-dir", data},
                      {"VELTRO_MICROPHONES=", "VELTRO_SPEAKERS="});
    ASSERT_EQ(host.AwaitLine("host: enter result "), "0") << host.err();
    // Both streams run.
    ASSERT_TRUE(WaitUntil([&] {
      return !sound.Control({"list", "short", "sink-inputs"}).empty() &&
             !sound.Control({"list", "short", "source-outputs"}).empty();
    })) << host.err();
    if (!is_logged) TakesNoMoreLines(host, data / TodaysLog());
    sound.Kill();
    EXPECT_EQ(host.Wait(), 3) << host.err();
    for (const std::string device : {"speaker pulse-sink:speakers", "microphone pulse-source:speakers.monitor"}) {
      const std::string id = device.substr(device.find(' ') + 1);
      EXPECT_THAT(
          host.err(),
          testing::ContainsRegex("host: the " + device + " was lost during the call; " +
                                 (is_logged ? "the log says why: \"Audio device lost: " + id + "[^\n]*\"\n"
                                            : "the log " + (data / TodaysLog()).string() + " holds no line on why\n")));
    }
    EXPECT_THAT(
        host.err(),
        HasSubstr("host: status 3: a device that was asked for is not there, did not open, or was lost in the call\n"));
  }
}

// So does a camera whose file goes in the call, which the library takes for a camera unplugged.
TEST_F(PlaybackTest, ACameraLostInTheCallIsToldWithTheLogsLine) {
  for (const bool is_logged : {true, false}) {
    SCOPED_TRACE(is_logged ? "logged" : "the log takes no more lines");
    const std::filesystem::path data = folder_ / (is_logged ? "logged" : "unlogged");
    const std::filesystem::path clip = folder_ / "clip.y4m";
    std::string frames = "YUV4MPEG2 W2 H2 F30:1\n";
    for (int i = 0; i < 30; ++i) frames += "FRAME\nabcdef";
    WriteFile(clip, frames);
    ChildProcess host({VELTRO_CALL, "--service", service_.url(), "--id", "host", "--room", "7", "--mic", "none",
                       "--speaker", "none", "--camera", clip, "--seconds", "6", "--data-dir", data});
    ASSERT_TRUE(host.AwaitLine("host: endpoints video-changed ").has_value()) << host.err();
    if (!is_logged) TakesNoMoreLines(host, data / TodaysLog());
    std::filesystem::remove(clip);
    EXPECT_EQ(host.Wait(), 3) << host.err();
    EXPECT_THAT(
        host.err(),
        AllOf(HasSubstr("host: the camera virtual:" + clip.string() + " was lost during the call; " +
                        (is_logged ? "the log says why: \"AVCameraEvt_Log : " + clip.string() + " was unplugged\"\n"
                                   : "the log " + (data / TodaysLog()).string() + " holds no line on why\n")),
              HasSubstr("host: status 3: ")));
  }
}

// A host that waits in a room wakes for its own work and the library's, which is little when it is alone: none of its
// threads wakes as often as a watcher on a short timer would.
TEST_F(PlaybackTest, AMemberAloneWakesNoMoreOftenThanItsWorkNeeds) {
  constexpr auto kWindow = std::chrono::seconds(3);
  constexpr long kMostWakeUpsPerSecond = 50;  // the main loop turns 20 times a second
  ChildProcess host({VELTRO_CALL, "--service", service_.url(), "--id", "host", "--room", "7", "--mic", "none",
                     "--speaker", "none", "--camera", "none", "--seconds", "20", "--data-dir", folder_ / "data"});
  ASSERT_EQ(host.AwaitLine("host: enter result "), "0") << host.err();
  // The times that each thread, by its id, has slept and been woken.
  const auto wake_ups = [&] {
    std::map<std::string, long> counts;
    std::error_code ended;
    const std::filesystem::path tasks = "/proc/" + std::to_string(host.pid()) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ended)) {
      const std::string status = ReadFile(task.path() / "status");
      constexpr std::string_view kField = "\nvoluntary_ctxt_switches:";
      if (const size_t at = status.find(kField); at != std::string::npos) {
        counts[task.path().filename().string() + ' ' + ReadFile(task.path() / "comm")] =
            std::stol(status.substr(at + kField.size()));
      }
    }
    return counts;
  };
  const std::map<std::string, long> before = wake_ups();
  std::this_thread::sleep_for(kWindow);
  const std::map<std::string, long> after = wake_ups();
  host.Signal(SIGINT);
  EXPECT_TRUE(host.Wait().has_value());
  EXPECT_FALSE(before.empty());
  for (const auto& [thread, count] : after) {
    if (!before.contains(thread)) continue;
    EXPECT_LE(count - before.at(thread), kMostWakeUpsPerSecond * kWindow.count()) << thread;
  }
}

// The library lists the sound server's devices before it asks the room, which a stalled server holds up.
TEST_F(PlaybackTest, AnEntryThatASoundServerHoldsUpSaysSo) {
  SoundServer sound({"speakers"});
  sound.Stall();
  ChildProcess host(Command(folder_ / "record", folder_ / "data", {"--mic", "none", "--speaker", "null"}));
  const bool is_told = WaitUntil([&] {
    return host.err().find(
               "watcher: waiting for the entry: the sound server to list its devices, the service to grant the "
               "room, then the room server to let this member in (it gives up within 30 s); Ctrl-C ends the wait\n") !=
           std::string::npos;
  });
  sound.Resume();
  EXPECT_TRUE(is_told) << host.err();
  host.Signal(SIGINT);
  EXPECT_TRUE(host.Wait().has_value());
}

// Under a low limit, the sound server's client library complains of what it cannot do, in lines of its own that would
// begin with no member's name.
TEST_F(PlaybackTest, EachLineOnTheTerminalNamesItsMember) {
  const SoundServer sound({"speakers"});
  ChildProcess host(Limited(100'000, Command(folder_ / "record", folder_ / "data",
                                             {"--mic", "default", "--speaker", "default", "--seconds", "1"})),
                    {"VELTRO_MICROPHONES=", "VELTRO_SPEAKERS="});
  EXPECT_TRUE(host.Wait().has_value());
  std::istringstream lines(host.out() + host.err());
  for (std::string line; std::getline(lines, line);) EXPECT_THAT(line, testing::StartsWith("watcher: "));
  EXPECT_THAT(host.err(), HasSubstr("watcher: status "));
}

// A room whose other member the service will not name: the program counts that member, quotes the log's line on why,
// and ends with its own status, whether the service refuses the look-up, answers without the name, or has not answered
// as the stay ends, when the room has not yet reported the member at all.
TEST(UnnamedMemberTest, IsCountedAndExplainedAndEndsTheCallWithItsStatus) {
  const struct {
    std::optional<service::HttpReply> answer;  // none: the service does not answer
    const char* stay;   // ann's: a refused look-up is tried for 11 s before the member is reported
    const char* told;   // after "could not be named"
    const char* cause;  // in the quoted line
  } cases[] = {
      {service::HttpReply{.status = 403}, "14", "", "the service answered with HTTP status 403"},
      {service::HttpReply{.body = R"({"users": []})"}, "4", "", "AV_ERR_ENDPOINT_IDENTIFER_IS_NULL"},
      {std::nullopt, "4", " before its look-up ended", "GetOpenId. failed. tinyId = "},
  };
  for (const auto& [answer, stay, told, cause] : cases) {
    SCOPED_TRACE(cause);
    service::Service service;
    answer ? service.http().Answer(service::path::kIdentifiers, *answer)
           : service.http().Stall(service::path::kIdentifiers);
    const TempDir folder;
    const auto call = [&](const std::string& id, const std::string& seconds) {
      return Member(service.url(), id, seconds, "none", folder.path());
    };
    ChildProcess bob(call("bob", "30"));
    ASSERT_TRUE(bob.AwaitLine("bob: enter result ").has_value()) << bob.err();
    ChildProcess ann(call("ann", stay));
    EXPECT_EQ(ann.Wait(), kExitUnnamed) << ann.out() << ann.err();
    bob.Signal(SIGINT);
    EXPECT_TRUE(bob.Wait().has_value());
    EXPECT_THAT(ann.out(), Not(HasSubstr("ann: endpoints enter \n")));
    EXPECT_EQ(ann.out().find("ann: endpoints enter, of a member who could not be named\n") != std::string::npos,
              answer.has_value())
        << ann.out();
    EXPECT_THAT(
        ann.err(),
        AllOf(testing::ContainsRegex("ann: met nobody by name in room 7: 1 member could not be "
                                     "named" +
                                     std::string(told) + "; the log [^\n]* says why: \"[^\n]*" + std::string(cause)),
              Not(HasSubstr("met nobody in")), HasSubstr("ann: status 5: a member in the room could not be named\n")));
  }
}

// Has the service refuse, with 403, each look-up that asks for `uin`, counting them in `refused` where given; it
// answers the others.
void RefuseLookUpsOf(service::Service& service, uint64_t uin, std::atomic<int>* refused = nullptr) {
  service.http().SetScript(service::path::kIdentifiers,
                           [uin, refused](const service::HttpRequest& request) -> std::optional<service::HttpReply> {
                             if (request.body.find(std::to_string(uin)) == std::string::npos) return std::nullopt;
                             if (refused) ++*refused;
                             return service::HttpReply{.status = 403};
                           });
}

// Beside a member whom the service names, one whom it refuses is counted too: while the look-up of its name, out for
// seconds, goes on being tried, and once the room has given up and reported it.
TEST(UnnamedMemberTest, OneBesideANamedOneIsCountedWhetherOrNotItsLookUpHasEnded) {
  constexpr uint64_t kCarol = 20'000'000'001;
  for (const bool is_reported : {false, true}) {
    SCOPED_TRACE(is_reported ? "reported" : "still looked up");
    service::Service service;
    std::atomic<int> refused = 0;
    RefuseLookUpsOf(service, kCarol, &refused);
    const TempDir folder;
    ChildProcess bob(Member(service.url(), "bob", "600", "none", folder.path()));
    ASSERT_TRUE(bob.AwaitLine("bob: enter result ").has_value()) << bob.err();
    ChildProcess ann(Member(service.url(), "ann", "600", "none", folder.path()));
    ASSERT_TRUE(ann.AwaitLine("ann: endpoints enter bob").has_value()) << ann.out() << ann.err();
    service.room().AddMember(7, kCarol);
    if (is_reported) {
      EXPECT_TRUE(ann.AwaitLine("ann: endpoints enter, of a member who could not be named").has_value()) << ann.out();
    } else {
      // A look-up only just begun may yet name the member: this one has been out for seconds.
      EXPECT_TRUE(WaitUntil([&] { return refused > 0; }));
      std::this_thread::sleep_for(std::chrono::seconds(4));
    }
    ann.Signal(SIGINT);
    EXPECT_EQ(ann.Wait(), kExitUnnamed) << ann.out() << ann.err();
    bob.Signal(SIGINT);
    EXPECT_TRUE(bob.Wait().has_value());
    EXPECT_THAT(
        ann.err(),
        AllOf(testing::ContainsRegex("ann: 1 member in room 7 could not be named" +
                                     std::string(is_reported ? "" : " before its look-up ended") +
                                     "; the log [^\n]* says why: \"[^\n]*the service answered with HTTP "
                                     "status 403"),
              Not(HasSubstr("met nobody")), HasSubstr("ann: status 5: a member in the room could not be named\n")));
  }
}

// A look-up begun a moment before the stay ends may yet name the member: a short stay does not count it.
TEST(UnnamedMemberTest, ALookUpJustBegunAsTheStayEndsIsNotCounted) {
  service::Service service;
  service.http().Stall(service::path::kIdentifiers);
  const TempDir folder;
  ChildProcess bob(Member(service.url(), "bob", "600", "none", folder.path()));
  ASSERT_TRUE(bob.AwaitLine("bob: enter result ").has_value()) << bob.err();
  ChildProcess ann(Member(service.url(), "ann", "0", "none", folder.path()));
  EXPECT_EQ(ann.Wait(), 0) << ann.out() << ann.err();
  bob.Signal(SIGINT);
  EXPECT_TRUE(bob.Wait().has_value());
  EXPECT_THAT(ann.err(), AllOf(testing::ContainsRegex("ann: met nobody in room 7, in a stay of [0-9.]+ s that may "
                                                      "have been too short"),
                               Not(HasSubstr("could not be named"))));
}

// A member's name that reads like the log's line on a member who could not be named is only a name.
TEST(UnnamedMemberTest, ANameCannotPassForAMemberWhoCouldNotBeNamed) {
  const std::string name =
      "x. OnUserJoin. identifier = , tiny id = 99, cFlag = 0x0. ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = "
      "98.";
  service::Service service;
  const TempDir folder;
  ChildProcess bob(Member(service.url(), name, "600", "none", folder.path() / "bob"));
  ASSERT_TRUE(bob.AwaitLine(name + ": enter result ").has_value()) << bob.err();
  ChildProcess ann(Member(service.url(), "ann", "3", "none", folder.path()));
  EXPECT_EQ(ann.Wait(), 0) << ann.out() << ann.err();
  bob.Signal(SIGINT);
  EXPECT_TRUE(bob.Wait().has_value());
  EXPECT_THAT(ann.out(), HasSubstr("ann: endpoints enter " + name + "\n"));
  EXPECT_THAT(ann.err(), Not(HasSubstr("could not be named")));
}

// Members who come and go, whom the service cannot name, are each counted once, however often they come back.
TEST(UnnamedMemberTest, EachIsCountedOnceHoweverOftenItComesBack) {
  constexpr uint64_t kFirst = 30'000'000'000;
  constexpr int kMembers = 500;
  constexpr std::string_view kEntered = "ann: endpoints enter, of a member who could not be named\n";
  constexpr std::string_view kExited = "ann: endpoints exit, of a member who could not be named\n";
  service::Service service;
  service.http().Answer(service::path::kIdentifiers, {.body = R"({"users": []})"});
  const TempDir folder;
  ChildProcess ann(Member(service.url(), "ann", "600", "none", folder.path()));
  ASSERT_TRUE(ann.AwaitLine("ann: enter result ").has_value()) << ann.err();
  const auto count = [&](std::string_view line) {
    const std::string out = ann.out();
    int lines = 0;
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++lines;
    return lines;
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kMembers; ++i) service.room().AddMember(7, kFirst + i);
    if (round == 2) break;
    // Some are reported before they leave, some not.
    EXPECT_TRUE(WaitUntil([&] { return count(kEntered) > round * kMembers; }));
    for (int i = 0; i < kMembers; ++i) service.room().RemoveMember(7, kFirst + i);
  }
  EXPECT_TRUE(WaitUntil([&] { return count(kEntered) - count(kExited) == kMembers; })) << ann.out();
  ann.Signal(SIGINT);
  EXPECT_EQ(ann.Wait(), kExitUnnamed) << ann.err();
  EXPECT_GT(count(kEntered), kMembers);  // they did come back
  EXPECT_THAT(ann.err(), HasSubstr("ann: met nobody by name in room 7: 500 members could not be named; the log "));
}

// A member whom the service could not name at first, and names when the room asks again, was named in the end: it is
// not counted among those who could not be named, and the line quoted on why is that of the one who never was.
TEST(UnnamedMemberTest, OneNamedWhenAskedAgainIsNotCounted) {
  constexpr uint64_t kCarol = 20'000'000'002;
  constexpr uint64_t kDave = 20'000'000'003;
  constexpr uint64_t kErin = 20'000'000'005;  // whom the service does not know
  service::Service service({.members = {{"carol", kCarol}, {"dave", kDave}}});
  std::atomic<int> asked = 0;
  service.http().SetScript(service::path::kIdentifiers,
                           [&](const service::HttpRequest& request) -> std::optional<service::HttpReply> {
                             if (request.body.find(std::to_string(kCarol)) == std::string::npos) return std::nullopt;
                             if (asked++ > 0) return std::nullopt;
                             return service::HttpReply{.body = R"({"users": []})"};
                           });
  const TempDir folder;
  ChildProcess ann(Member(service.url(), "ann", "600", "none", folder.path()));
  ASSERT_TRUE(ann.AwaitLine("ann: enter result ").has_value()) << ann.err();
  service.room().AddMember(7, kErin);
  ASSERT_TRUE(ann.AwaitLine("ann: endpoints enter, of a member who could not be named").has_value()) << ann.out();
  service.room().AddMember(7, kCarol);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(folder / "ann", "tiny id = " + std::to_string(kCarol) + "."); }));
  // The room asks again after a pause, as the next change of its list comes.
  std::this_thread::sleep_for(std::chrono::seconds(32));
  service.room().AddMember(7, kDave);
  ASSERT_TRUE(WaitUntil([&] { return ann.out().find("ann: endpoints enter carol\n") != std::string::npos; },
                        std::chrono::seconds(20)))
      << ann.out();
  ann.Signal(SIGINT);
  EXPECT_EQ(ann.Wait(), kExitUnnamed) << ann.out() << ann.err();
  EXPECT_THAT(ann.err(), testing::ContainsRegex("ann: 1 member in room 7 could not be named; the log [^\n]* says why: "
                                                "\"ERROR. AV_ERR_ENDPOINT_IDENTIFER_IS_NULL. tiny id = " +
                                                std::to_string(kErin) + ".\"\n"));
}

// A look-up that the service has refused has failed, however lately it began: beside a named member, the one refused
// in the stay's last seconds is counted.
TEST(UnnamedMemberTest, OneRefusedJustBeforeTheEndIsCounted) {
  constexpr uint64_t kCarol = 20'000'000'004;
  service::Service service;
  RefuseLookUpsOf(service, kCarol);
  const TempDir folder;
  ChildProcess bob(Member(service.url(), "bob", "600", "none", folder.path()));
  ASSERT_TRUE(bob.AwaitLine("bob: enter result ").has_value()) << bob.err();
  ChildProcess ann(Member(service.url(), "ann", "600", "none", folder.path()));
  ASSERT_TRUE(ann.AwaitLine("ann: endpoints enter bob").has_value()) << ann.out() << ann.err();
  service.room().AddMember(7, kCarol);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(folder / "ann", "NetworkProxy OnError. m_seq = "); }));
  ann.Signal(SIGINT);
  EXPECT_EQ(ann.Wait(), kExitUnnamed) << ann.out() << ann.err();
  bob.Signal(SIGINT);
  EXPECT_TRUE(bob.Wait().has_value());
  EXPECT_THAT(ann.err(), testing::ContainsRegex("ann: 1 member in room 7 could not be named before its look-up ended; "
                                                "the log [^\n]* says why: \"NetworkProxy OnError. m_seq = [^\n]*"
                                                "the service answered with HTTP status 403"));
}

// The log may fail to hold the lines on a member whom the host was told of as unnamed: it takes no more once its file
// is at the limit of its size, as on a full disk, and loses them as its file starts over at its bound, beginning again
// with the process's banner. The member counts all the same, with the line on why where the log had held it.
TEST(UnnamedMemberTest, IsCountedWhereTheLogCannotHoldItsLines) {
  constexpr uint64_t kCarol = 20'000'000'006;
  const struct {
    const char* name;
    bool starts_over;  // or takes no more lines
    const char* told;  // after "could not be named; the log PATH "
  } kCases[] = {
      {"takes no more lines", false, " holds no line on why\n"},
      {"starts over", true, " says why: \"NetworkProxy OnError. m_seq = "},
  };
  for (const auto& [name, starts_over, told] : kCases) {
    SCOPED_TRACE(name);
    service::Service service;
    RefuseLookUpsOf(service, kCarol);
    const TempDir folder;
    ChildProcess bob(Member(service.url(), "bob", "600", "none", folder.path()));
    ASSERT_TRUE(bob.AwaitLine("bob: enter result ").has_value()) << bob.err();
    ChildProcess ann(Member(service.url(), "ann", "600", "none", folder.path()));
    ASSERT_TRUE(ann.AwaitLine("ann: endpoints enter bob").has_value()) << ann.out() << ann.err();
    const std::filesystem::path log = folder.path() / "ann" / TodaysLog();
    const auto start_over = [&] {
      WriteFile(log,
                "\n" + std::string(144, '*') + "\nStart to print log. Process ID[" + std::to_string(ann.pid()) + "]\n");
    };
    if (starts_over) {
      start_over();
    } else {
      TakesNoMoreLines(ann, log);
    }
    const std::uintmax_t size = std::filesystem::file_size(log);
    service.room().AddMember(7, kCarol);
    ASSERT_TRUE(ann.AwaitLine("ann: endpoints enter, of a member who could not be named").has_value()) << ann.out();
    if (starts_over) start_over();
    ann.Signal(SIGINT);
    EXPECT_EQ(ann.Wait(), kExitUnnamed) << ann.out() << ann.err();
    bob.Signal(SIGINT);
    EXPECT_TRUE(bob.Wait().has_value());
    EXPECT_THAT(ann.err(),
                AllOf(HasSubstr("ann: 1 member in room 7 could not be named; the log " + log.string() + told),
                      HasSubstr("ann: status 5: a member in the room could not be named\n")));
    if (!starts_over) {
      EXPECT_EQ(std::filesystem::file_size(log), size);  // nothing more could be logged
    }
  }
}

// Under a thread limit, a step whose thread is refused may leave the call standing but lame: its video no longer sent
// or shown, or a member not yet named as the stay ends. Only the log tells of it; the program says so, and does not end
// with 0.
TEST(ThreadLimitTest, WhatARefusedThreadStoppedIsToldAndEndsTheCallWithAStatusOtherThan0) {
  if (geteuid() != 0) GTEST_SKIP() << "a thread limit binds only a user who has no other processes, which takes root";
  service::Service service;
  const TempDir folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const auto call = [&](const std::string& id, const char* seconds) {
    return Member(service.url(), id, seconds, "pattern", folder.path());
  };
  ChildProcess bob(call("bob", "600"));
  ASSERT_TRUE(bob.AwaitLine("bob: enter result ").has_value()) << bob.err();
  constexpr std::pair<const char*, const char*> kVideoStops[] = {
      {"Video encoding", "the camera's pictures were no longer sent"},
      {"Video decoding", "the members' pictures were no longer shown"},
  };
  bool is_video_stopped = false;
  bool is_clean = false;
  for (int limit = 1; limit <= 48 && !is_clean; ++limit) {
    const uid_t user = UnusedUser(limit);
    const std::string id = "ann" + std::to_string(limit);
    std::filesystem::create_directory(folder.path() / id);
    ASSERT_EQ(chown((folder.path() / id).c_str(), user, user), 0);
    const std::vector<std::string> command = UnderThreadLimit(limit, call(id, "4"));
    ChildProcess ann(command, {WithoutLeakCheck()});
    const std::optional<int> status = ann.Wait();
    const std::string log = ReadFile(folder.path() / id / TodaysLog());
    SCOPED_TRACE("limit " + std::to_string(limit) + "\n" + ann.out() + ann.err());
    ASSERT_TRUE(status.has_value());
    // Which of the two is refused depends on whether the first picture is taken or received first.
    for (const auto& [work, told] : kVideoStops) {
      if (log.find(std::string(work) + " stopped: ") == std::string::npos) continue;
      is_video_stopped = true;
      EXPECT_THAT(ann.err(), HasSubstr(std::string(told) + "; the log says why: \"" + work +
                                       " stopped: its thread cannot be made: Resource temporarily unavailable\"\n"));
      EXPECT_NE(status, 0);
    }
    if (log.find("TinyId2OpenId failed") != std::string::npos &&
        ann.out().find(id + ": endpoints enter bob\n") == std::string::npos) {
      // Whatever else failed: had the stay come, it did not end before the look-up had.
      EXPECT_THAT(ann.err(), Not(HasSubstr("met nobody in")));
      EXPECT_NE(status, 0);
      if (status == 5) {
        EXPECT_THAT(ann.err(), HasSubstr(id + ": met nobody by name in room 7: "));
      }
    }
    is_clean = status == 0 && log.find("Resource temporarily unavailable") == std::string::npos;
  }
  EXPECT_TRUE(is_clean) << "no limit let the call succeed";
  EXPECT_TRUE(is_video_stopped) << "no limit stopped the video alone";
  bob.Signal(SIGINT);
  EXPECT_TRUE(bob.Wait().has_value());
}

// What a room server relays as a member's pictures may find no decoder: one that cannot be made, as for want of
// memory, or bytes that none takes, as a hostile server may send. The member's video stops, which only the log tells:
// the program says so, and ends with 1 rather than wait for pictures that never come.
TEST(VideoStopTest, AMembersPicturesThatCannotBeDecodedAreToldAndEndTheCallWith1) {
  constexpr uint32_t kRoom = 7;
  constexpr uint64_t kMallory = 42;
  const struct {
    const char* why;
    std::vector<std::string> environment;
  } kCases[] = {
      {"decoder cannot be made: Memory allocation error", {"LD_PRELOAD=" UNMADE_DECODER, WithPreloadedLibrary()}},
      {"pictures failed to decode 3 times in a row", {}},
  };
  for (const auto& [why, environment] : kCases) {
    SCOPED_TRACE(why);
    service::Service service({.members = {{"mallory", kMallory}}});
    const TempDir folder;
    ChildProcess watcher({VELTRO_CALL, "--service", service.url(), "--id", "watcher", "--room", std::to_string(kRoom),
                          "--mic", "none", "--speaker", "null", "--camera", "none", "--data-dir", folder / "watcher"},
                         environment);
    ASSERT_EQ(watcher.AwaitLine("watcher: enter result "), "0") << watcher.err();
    service.room().AddMember(kRoom, kMallory, service::kVideoOn);
    ASSERT_TRUE(service.room().Await(cmd::kRequestViews).has_value()) << watcher.err();
    // Key frames of VP8 whose bytes are all 0, each in a block of its own, until the watcher's log tells of them.
    const auto is_told = [&] { return LogHas(folder / "watcher", "Video decoding stopped: "); };
    for (uint16_t sequence = 1; sequence < 100 && !is_told(); ++sequence) {
      char header[64];
      std::snprintf(header, sizeof header, "0000 0009 02 02 01 00 %04X %04X 0000 0001", sequence, sequence);
      service.room().SendMedia(kRoom, kMallory, Hex(std::string(header) + std::string(32, '0')));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(is_told()) << watcher.err();
    watcher.Signal(SIGINT);
    EXPECT_EQ(watcher.Wait(), 1) << watcher.out() << watcher.err();
    EXPECT_THAT(watcher.out(), HasSubstr("watcher: endpoints enter mallory\n"));
    EXPECT_THAT(watcher.err(), AllOf(HasSubstr("watcher: a member's pictures were no longer shown; the log says why: "
                                               "\"Video decoding stopped: a member's VP8 " +
                                               std::string(why) + ", tiny id = 42\"\n"),
                                     HasSubstr("watcher: status 1: ")));
  }
}

// The README's table of exit statuses and the help's say the same, row by row.
TEST(ExitStatus, TheHelpGivesTheReadmesTable) {
  const auto rows_after = [](const std::string& text, const std::string& heading, const std::regex& row) {
    std::vector<std::string> rows;
    std::istringstream lines(text.substr(text.find(heading)));
    for (std::string line; std::getline(lines, line) && (rows.empty() || !line.empty());) {
      std::smatch match;
      if (std::regex_match(line, match, row)) rows.push_back(match[1].str() + ' ' + match[2].str());
    }
    return rows;
  };
  ChildProcess help({VELTRO_CALL, "--help"});
  ASSERT_EQ(help.Wait(), 0);
  std::string readme = ReadFile(README);
  std::erase(readme, '`');
  const std::vector<std::string> documented =
      rows_after(readme, "### Exit status of veltro-call", std::regex(R"(\| (\d+) \| (.*) \|)"));
  EXPECT_EQ(documented.size(), 7u);
  EXPECT_EQ(rows_after(help.out(), "Exit status:", std::regex(R"( *(\d+) (.*))")), documented);
}

}  // namespace
}  // namespace veltro::test
