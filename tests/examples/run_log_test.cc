#include "examples/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/descriptors.h"
#include "tests/support/files.h"

namespace veltro {
namespace {

std::string Banner(pid_t process) { return "Start to print log. Process ID[" + std::to_string(process) + "]\n"; }

std::filesystem::path TodaysLog(const std::filesystem::path& folder) {
  const std::time_t now = std::time(nullptr);
  char name[32] = "";
  std::strftime(name, sizeof name, "ZOVIDUVI_%Y%m%d.log", std::localtime(&now));
  return folder / name;
}

// The library holds its lines back, but writes the banner that names the process as it opens the log.
TEST(RunLogTest, NamesTheLogByThisProcesssBannerBeforeAnyOtherLineIsOnDisk) {
  const test::TempDir data;
  const std::filesystem::path file = TodaysLog(data.path());
  test::WriteFile(file, Banner(getpid()));  // an earlier run's, under the same id
  const RunLog log(data.path());
  EXPECT_EQ(log.path(), std::nullopt);

  test::WriteFile(file, Banner(getpid()) + Banner(getpid() + 1));
  EXPECT_EQ(log.path(), std::nullopt);
  test::WriteFile(file, Banner(getpid()) + Banner(getpid() + 1) + Banner(getpid()));
  EXPECT_EQ(log.path(), file);
  EXPECT_EQ(log.FindError(""), std::nullopt);
}

// Under a descriptor limit the library needs each one that is left: the log takes note of the threads without opening
// one, and a thread that logged its end and ended while none was to spare still counts as this run's.
TEST(RunLogTest, NotesThreadsWhileNoDescriptorIsToSpare) {
  const test::TempDir data;
  const RunLog log(data.path());
  std::promise<pid_t> started;
  std::promise<void> noted;
  std::thread ending([&] {
    started.set_value(gettid());
    noted.get_future().wait();
  });
  const pid_t ended = started.get_future().get();
  std::vector<int> taken;
  for (int held; (held = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(held);
  const int refusal = errno;
  log.NoteThreads();
  for (const int held : taken) close(held);
  noted.set_value();
  ending.join();
  ASSERT_EQ(refusal, EMFILE);
  test::WriteFile(TodaysLog(data.path()), Banner(getpid()) + "2026/01/01 00:00:00.000 | F | speaker:" +
                                              std::to_string(ended) + " | Audio | a.cc:1:F | Audio device lost\n");
  EXPECT_EQ(log.FindError("Audio device lost"), "Audio device lost");
}

// Takes every descriptor that is left while it lives, as the library may for a moment under a low limit.
class AllDescriptorsTaken {
 public:
  AllDescriptorsTaken() {
    for (int held; (held = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(held);
    refusal_ = errno;
  }
  ~AllDescriptorsTaken() {
    for (const int held : taken_) close(held);
  }
  int refusal() const { return refusal_; }

 private:
  std::vector<int> taken_;
  int refusal_ = 0;
};

// A log that has handed out a line, found or followed, names its file though it cannot open it again; one that has
// read none names none while it cannot.
TEST(RunLogTest, NamesTheFileOfALineItReadWhileNoDescriptorIsToSpare) {
  if (test::kWhyDescriptorsLast) GTEST_SKIP() << test::kWhyDescriptorsLast;
  const test::TempDir data;
  const std::filesystem::path file = TodaysLog(data.path());
  const std::string text = Banner(getpid()) + "2026/01/01 00:00:00.000 | F | ZORSDK:" + std::to_string(gettid()) +
                           " | Client | a.cc:1:F | Sign-in failed\n";
  RunLog found(data.path());
  RunLog followed(data.path());
  const RunLog unread(data.path());
  test::WriteFile(file, text);
  ASSERT_EQ(found.FindError("Sign-in failed"), "Sign-in failed");
  size_t lines = 0;
  followed.Follow([&](const RunLog::Logged&) { ++lines; }, [] {});
  ASSERT_EQ(lines, 1U);

  const AllDescriptorsTaken taken;
  ASSERT_EQ(taken.refusal(), EMFILE);
  EXPECT_EQ(found.path(), file);
  EXPECT_EQ(followed.path(), file);
  EXPECT_EQ(unread.path(), std::nullopt);
}

// A line of this run is this run's whichever of its threads wrote it and whenever that thread ended, as one whose work
// fails ends right after its line, before anything has noted it; but only while no other process writes the file, as
// its banner or a line of a thread running in it tells. A thread seen running in another process stays that process's
// once it has ended.
TEST(RunLogTest, TakesTheLinesOfAThreadThatEndedUnseenOnlyWhileNoOtherProcessWritesTheLog) {
  pid_t ended = 0;
  std::thread([&] { ended = gettid(); }).join();
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    pause();
    _exit(0);
  }
  const auto line = [](pid_t thread, const std::string& text) {
    return "2026/01/01 00:00:00.000 | F | AvoxDecode:" + std::to_string(thread) + " | Video | a.cc:1:F | " + text +
           "\n";
  };
  const std::string own = line(ended, "Video decoding stopped: its thread failed");
  const std::string others = line(other, "Video encoding stopped: of another");
  const struct {
    const char* name;
    std::string text;
    bool is_taken;
  } kCases[] = {
      {"written by this process alone", Banner(getpid()) + own, true},
      {"after another's banner", Banner(getpid()) + Banner(other) + own, false},
      {"before another's banner", Banner(getpid()) + own + Banner(other), false},
      {"after another's banner that came first", Banner(other) + Banner(getpid()) + own, false},
      {"after a line of another's running thread", Banner(getpid()) + others + own, false},
      {"before a line of another's running thread", Banner(getpid()) + own + others, false},
  };
  for (const auto& [name, text, is_taken] : kCases) {
    SCOPED_TRACE(name);
    const test::TempDir data;
    const RunLog log(data.path());
    test::WriteFile(TodaysLog(data.path()), text);
    EXPECT_EQ(log.FindError("Video decoding stopped: "),
              is_taken ? std::optional<std::string>("Video decoding stopped: its thread failed") : std::nullopt);
    EXPECT_EQ(log.FindError("Video encoding stopped: "), std::nullopt);
  }

  const test::TempDir data;
  const RunLog log(data.path());
  test::WriteFile(TodaysLog(data.path()), Banner(getpid()) + others);
  EXPECT_EQ(log.FindError("Video encoding stopped: "), std::nullopt);
  kill(other, SIGKILL);
  ASSERT_EQ(waitpid(other, nullptr, 0), other);
  EXPECT_EQ(log.FindError("Video encoding stopped: "), std::nullopt);
}

// Each whole line of this run, of any level, once, as the file gains it; not an earlier run's, nor another process's.
// A file that starts over, as at its bound, is read again from its start, whether it is smaller than it was or has
// grown past where it was read since.
TEST(RunLogTest, FollowsEachLineOfThisRunOnceAndAFileThatStartsOver) {
  const test::TempDir data;
  const std::filesystem::path file = TodaysLog(data.path());
  const auto line = [](pid_t thread, const std::string& text) {
    return "2026/01/01 00:00:00.000 | E | thread:" + std::to_string(thread) + " | Client | a.cc:1:F | " + text + "\n";
  };
  const std::string earlier = line(gettid(), "earlier");
  test::WriteFile(file, earlier);
  RunLog log(data.path());
  std::vector<std::string> read;
  const auto follow = [&] {
    log.Follow([&](const RunLog::Logged& logged) { read.push_back(logged.text); },
               [&] { read.push_back("(started over)"); });
    return std::exchange(read, {});
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(follow(), Texts{});

  std::string text = earlier + Banner(getpid()) + line(gettid(), "1") + line(1, "of another") + line(gettid(), "2");
  test::WriteFile(file, text + "2026/01/01 00:00:00.000 | E | thread:" + std::to_string(gettid()));
  EXPECT_EQ(follow(), (Texts{"1", "2"}));
  text += line(gettid(), "3");
  test::WriteFile(file, text);
  EXPECT_EQ(follow(), Texts{"3"});  // the line that was still being written, once whole
  EXPECT_EQ(follow(), Texts{});

  test::WriteFile(file, Banner(getpid()) + line(gettid(), "4"));
  EXPECT_EQ(follow(), (Texts{"(started over)", "4"}));
  test::WriteFile(file,
                  Banner(getpid()) + line(gettid(), "5") + std::string(text.size(), 'x') + "\n" + line(gettid(), "6"));
  EXPECT_EQ(follow(), (Texts{"(started over)", "5", "6"}));
}

}  // namespace
}  // namespace veltro
