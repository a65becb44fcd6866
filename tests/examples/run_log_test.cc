#include "examples/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

// Each line of this run, of any level, whose text begins with one of the texts; not an earlier run's, not another
// process's, and not one that holds the text further on, as a name that a member chose may.
TEST(RunLogTest, FindsEachLineOfThisRunThatBeginsWithOneOfTheTexts) {
  const test::TempDir data;
  const std::filesystem::path file = TodaysLog(data.path());
  const auto line = [](const char* level, pid_t thread, const std::string& text) {
    return "2026/01/01 00:00:00.000 | " + std::string(level) + " | thread:" + std::to_string(thread) +
           " | Client | a.cc:1:F | " + text + "\n";
  };
  const std::string earlier = line("E", gettid(), "tiny id = 1.");
  test::WriteFile(file, earlier);
  const RunLog log(data.path());
  test::WriteFile(file, earlier + Banner(getpid()) + line("E", gettid(), "identifier = , tiny id = 2.") +
                            line("F", gettid(), "ERROR. tiny id = 3.") + line("E", 1, "tiny id = 4.") +
                            line("E", gettid(), "identifier = tiny id = 5.") + line("I", gettid(), "tiny id = 6."));
  const std::string time = "2026/01/01 00:00:00.000";
  EXPECT_EQ(log.FindLines({"tiny id = ", "ERROR. tiny id"}),
            (std::vector<RunLog::Logged>{{time, "ERROR. tiny id = 3."}, {time, "tiny id = 6."}}));
  EXPECT_EQ(log.FindLines({"identifier = "}),
            (std::vector<RunLog::Logged>{{time, "identifier = , tiny id = 2."}, {time, "identifier = tiny id = 5."}}));
}

}  // namespace
}  // namespace veltro
