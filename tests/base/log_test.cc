#include "base/log.h"

#include <gmock/gmock.h>

#include <atomic>
#include <ctime>
#include <sstream>

#include "keel/clock_control.h"
#include "keel/thread.h"
#include "os/paths.h"
#include "tests/support/files.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::ContainsRegex;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

constexpr size_t kBannerLines = 4;

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream text(test::ReadFile(path));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// Moves the clock to noon of the next day with that date; `month` counts from 1.
int GoTo(int month, int day) {
  const std::time_t now = std::chrono::system_clock::to_time_t(kl::WallClock());
  std::tm date{.tm_hour = 12, .tm_mday = day, .tm_mon = month - 1, .tm_year = std::localtime(&now)->tm_year + 1};
  kl::AdvanceClock(std::chrono::seconds(std::mktime(&date) - now));
  return date.tm_year + 1900;
}

class LogTest : public testing::Test {
 protected:
  LogTest() { EXPECT_TRUE(log_->SetEnable(true, folder_.path())); }
  ~LogTest() override { LogWriter::Destroy(); }

  std::vector<std::string> CloseAndRead() {
    const std::string path = log_->GetLogFilePath();
    log_->SetEnable(false);
    return Lines(path);
  }

  test::TempDir folder_;
  LogWriter* log_ = LogWriter::GetInstance();
};

TEST_F(LogTest, LinesHaveAFixedPrefixAndABoundedLength) {
  const struct {
    std::string function, shown;
  } kCases[] = {
      {"std::map<int, int> ns::Room::Enter(int) const", "ns::Room::Enter"},
      {"veltro::av::AVContextImplWithALongerName::OnApplyEnterRoomCallback", "OnApplyEnterRoomCallback"},
      {std::string(40, 'a') + std::string(29, 'b'), std::string(29, 'b')},
  };
  for (const auto& c : kCases) LogWriter::Write(kLogError, "CZorVideoLogic", "/a/b.cc", 7, c.function.c_str(), "hi\n");
  ZOR_LOG("%s", std::string(2000, 'x').c_str());

  const auto lines = CloseAndRead();
  ASSERT_EQ(lines.size(), kBannerLines + 4);
  EXPECT_EQ(lines[1], std::string(144, '*'));
  EXPECT_THAT(lines[2], StartsWith("Start to print log. Process ID["));
  EXPECT_EQ(lines[3].find("Content"), 124u);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const std::string& line = lines[kBannerLines + i];
    EXPECT_THAT(line, ContainsRegex(R"(^[0-9/]{10} [0-9:.]{12} \| F \| thread:[0-9 ]{5} \| CZorVid \| b.cc:7:)"));
    EXPECT_THAT(line, HasSubstr(":7:" + kCases[i].shown + " "));
    EXPECT_EQ(line.substr(121), " | hi");
  }
  EXPECT_EQ(lines.back().size(), 1023u);
}

TEST_F(LogTest, ALongThreadNameGivesWayToTheWholeThreadId) {
  std::string field;
  kl::Thread("a-name-longer-than-its-field", [&] {
    const std::string id = ":" + std::to_string(klthread_selfid());
    field = " | " + std::string("a-name-longer-than-its-field").substr(0, 12 - id.size()) + id + " | ";
    ZOR_LOG("named");
  }).Join();
  EXPECT_THAT(CloseAndRead().back(), AllOf(HasSubstr(field), EndsWith("named")));
}

TEST_F(LogTest, ANewDayStartsANewFileButDoesNotSwitchTheLogOn) {
  const std::string first_day = log_->GetLogFilePath();
  ZOR_LOG("before");
  const int year = GoTo(3, 19);
  ZOR_LOG("after");
  EXPECT_EQ(log_->GetLogFilePath(), folder_ / ("ZOVIDUVI_" + std::to_string(year) + "0319.log"));
  EXPECT_THAT(Lines(first_day).back(), EndsWith("before"));
  const auto lines = CloseAndRead();
  ASSERT_EQ(lines.size(), kBannerLines + 1);
  EXPECT_THAT(lines.back(), EndsWith("after"));

  kl::AdvanceClock(24h);
  ZOR_LOG("dropped");
  EXPECT_EQ(log_->GetLogFilePath(), "");
}

TEST_F(LogTest, AFileThatOutgrowsItsLimitStartsOver) {
  const std::string path = log_->GetLogFilePath();
  log_->SetEnable(false);
  fs::resize_file(path, LogWriter::kMaxFileSize);
  log_->SetEnable(true, folder_.path());
  ZOR_LOG("lost");
  ZOR_LOG("kept");
  EXPECT_THAT(CloseAndRead(), testing::ElementsAre(EndsWith("kept")));
}

TEST_F(LogTest, AFolderThatCannotBeWrittenLeavesItOff) {
  EXPECT_FALSE(log_->SetEnable(true, folder_ / "missing"));
  EXPECT_EQ(log_->GetLogDirectory(), "");
}

TEST_F(LogTest, OldFilesBesideTheExecutableAreRemoved) {
  LogWriter::Destroy();
  GoTo(6, 1);  // years ahead of the other tests, which clean the same folder
  GoTo(6, 1);
  const int year = GoTo(1, 10);
  const auto file = [](int year, const char* day) {
    return os::ExecutableDirectory() / ("ZOVIDUVI_" + std::to_string(year) + day + ".log");
  };
  const std::pair<fs::path, bool> kKept[] = {{file(year, "0107"), false},
                                             {file(year, "0108"), true},
                                             {file(year - 1, "1231"), false},
                                             {file(year - 1, "1130"), true}};
  for (const auto& [path, kept] : kKept) test::WriteFile(path, "");
  LogWriter::GetInstance();
  for (const auto& [path, kept] : kKept) EXPECT_EQ(fs::remove(path), kept) << path;
}

TEST(PrepareLogFolderTest, MakesAMissingFolderAndNamesOneThatCannotBeMadeOnStderr) {
  const test::TempDir folder;
  test::WriteFile(folder / "file", "");
  const std::string under_file = folder / "file/log";
  const struct {
    std::string given;
    std::string chosen;
    std::string said;  // on stderr
  } kCases[] = {
      {"", "", ""},
      {folder / "new/and/deeper", folder / "new/and/deeper", ""},
      {folder / "new", folder / "new", ""},  // made just before
      {folder.path(), folder.path(), ""},
      {under_file, "",
       "veltro: the data folder \"" + under_file +
           "\" cannot be made: Not a directory; the log goes beside the executable\n"},
      {folder / "file", "",
       "veltro: the data folder \"" + (folder / "file").string() +
           "\" cannot be made: Not a directory; the log goes beside the executable\n"},
      {under_file + "\n\x1B[2J\"\\x", "",
       "veltro: the data folder \"" + under_file +
           "\\x0A\\x1B[2J\\x22\\x5Cx\" cannot be made: Not a directory; the log goes beside the executable\n"},
      {(folder / "nul").string() + std::string(1, '\0') + "/etc", "",
       "veltro: the data folder \"" + (folder / "nul").string() +
           "\\x00/etc\" cannot be made: its name holds a NUL character; the log goes beside the executable\n"},
  };
  for (const auto& c : kCases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(PrepareLogFolder(c.given), c.chosen) << c.given;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.given;
    EXPECT_TRUE(c.chosen.empty() || fs::is_directory(c.chosen)) << c.given;
  }
  EXPECT_FALSE(fs::exists(folder / "nul"));
}

TEST_F(LogTest, MayBeDestroyedUnderWriters) {
  std::atomic<int> written = 0;
  std::atomic<bool> done = false;
  const kl::Thread writer("writer", [&] {
    for (; !done; ++written) ZOR_LOG("line");
  });
  for (int i = 0; i < 20 || written < 100; ++i) {
    LogWriter::Destroy();
    ASSERT_TRUE(LogWriter::GetInstance()->SetEnable(true, folder_.path()));
  }
  done = true;
}

}  // namespace
}  // namespace veltro
