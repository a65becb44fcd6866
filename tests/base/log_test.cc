#include "base/log.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "keel/clock_control.h"
#include "keel/file.h"
#include "keel/thread.h"
#include "os/paths.h"
#include "tests/support/captured_log.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/forked_child.h"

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

std::string LogFileName(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  char name[32];
  std::strftime(name, sizeof name, "ZOVIDUVI_%Y%m%d.log", std::localtime(&seconds));
  return name;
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

// Text from outside, such as a member's name, reads as nothing else: each byte of a control character or of what is not
// valid UTF-8 is shown as \xNN, a backslash as \\, and the line's own end is its one newline. No escape, and no
// character, is cut at the line's end.
TEST_F(LogTest, OutsideTextInALineReadsAsNothingElse) {
  const std::string x899(899, 'x');  // as much as fits behind the prefix
  std::string newlines_shown;
  for (int n = 0; n < 899 / 4; ++n) newlines_shown += R"(\x0A)";
  const struct {
    std::string text, shown;
  } kCases[] = {
      {"eve\n2026/01/01 00:00:00.000 | F | forged", R"(eve\x0A2026/01/01 00:00:00.000 | F | forged)"},
      {"a\rb\tc\x1B[2J\x7F\x01\x1F", R"(a\x0Db\x09c\x1B[2J\x7F\x01\x1F)"},
      {"C1 controls: \xC2\x9B"
       "2J \xC2\x9D"
       "0; \xC2\x85 \xC2\x80 \xC2\x9F.",
       R"(C1 controls: \xC2\x9B2J \xC2\x9D0; \xC2\x85 \xC2\x80 \xC2\x9F.)"},
      {"raw: \x9B"
       "2J \x80 \x9F \x85.",
       R"(raw: \x9B2J \x80 \x9F \x85.)"},
      {"not UTF-8: \xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF5 \xFF \xC3.",
       R"(not UTF-8: \xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF5 \xFF \xC3.)"},
      {"cut short: \xE6\x97", R"(cut short: \xE6\x97)"},
      {"kept: \xC2\xA0 \xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xD0\x96 \xED\x9F\xBF \xEE\x80\x80 \xF0\x9F\x98\x80 "
       "\xF4\x8F\xBF\xBF \" ' ~",
       "kept: \xC2\xA0 \xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xD0\x96 \xED\x9F\xBF \xEE\x80\x80 \xF0\x9F\x98\x80 "
       "\xF4\x8F\xBF\xBF \" ' ~"},
      {R"(\audio\mic and \x0A)", R"(\\audio\\mic and \\x0A)"},
      {"ends its line\n", "ends its line"},
      {"ends with\r\n", R"(ends with\x0D)"},
      {"two ends\n\n", R"(two ends\x0A)"},
      {std::string(300, '\n'), newlines_shown},
      {x899.substr(2) + "\x02", x899.substr(2)},
      {x899.substr(1) + "\\", x899.substr(1)},
      {x899.substr(1) + "\xE6\x97\xA5", x899.substr(1)},
      {x899.substr(2) + "\xC3\xA9", x899.substr(2) + "\xC3\xA9"},
      {x899 + "\n", x899},
      {"\x01" + x899, R"(\x01)" + x899.substr(4)},
  };
  for (const auto& c : kCases) ZOR_LOG("%s", c.text.c_str());
  ZOR_LOG("a%cb", '\0');

  const auto lines = CloseAndRead();
  ASSERT_EQ(lines.size(), kBannerLines + std::size(kCases) + 1);
  for (size_t i = 0; i < std::size(kCases); ++i) EXPECT_EQ(lines[kBannerLines + i].substr(124), kCases[i].shown) << i;
  EXPECT_EQ(lines.back().substr(124), R"(a\x00b)");
}

// The host's guide picks the F lines of a log by their second field, which no line's text reaches, however it forges
// one: the command that the guide gives is run on a log that holds such texts.
TEST_F(LogTest, TheGuidesWayToPickTheErrorLinesIsNotFooledByALinesText) {
  std::smatch command;
  const std::string guide = test::ReadFile(HOST_GUIDE);
  ASSERT_TRUE(std::regex_search(guide, command, std::regex("`(awk [^`]+)`"))) << "the guide names no command";
  const char* const kForged[] = {" | F | ", "2026/01/01 00:00:00.000 | F | forged", "x | F | y | F | z"};
  for (const char* text : kForged) {
    ZOR_LOG("%s", text);
    VELTRO_LOG(kLogInfo, "Client", "%s", text);
    ZOR_LOG("\n%s", text);
  }
  VELTRO_LOG(kLogError, "Client", "the cause");
  VELTRO_LOG(kLogError, "Client", " | F | too");
  const std::string path = log_->GetLogFilePath();
  log_->SetEnable(false);

  test::ChildProcess picked({"/bin/sh", "-c", command[1].str() + " \"$0\"", path});
  ASSERT_EQ(picked.Wait(), 0) << picked.err();
  std::vector<std::string> lines;
  std::istringstream out(picked.out());
  for (std::string line; std::getline(out, line);) lines.push_back(line.substr(std::min<size_t>(line.size(), 124)));
  EXPECT_THAT(lines, testing::ElementsAre("the cause", " | F | too"));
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

// The banner's lines, from the empty line before it to the column header.
auto Banner() {
  return testing::ElementsAre("", std::string(144, '*'),
                              StartsWith("Start to print log. Process ID[" + std::to_string(getpid()) + "]"),
                              StartsWith("Time                    | L | Thread "));
}

std::vector<std::string> Part(const std::vector<std::string>& lines, size_t from, size_t count) {
  return {lines.begin() + static_cast<ptrdiff_t>(std::min(from, lines.size())),
          lines.begin() + static_cast<ptrdiff_t>(std::min(from + count, lines.size()))};
}

// The lines that would take the file beyond its limit start it anew behind the banner, an error line among them at
// once.
TEST_F(LogTest, AFileThatWouldOutgrowItsLimitStartsOverWithTheLinesThatDoNotFit) {
  const std::string path = log_->GetLogFilePath();
  log_->SetEnable(false);
  fs::resize_file(path, LogWriter::kMaxFileSize);
  log_->SetEnable(true, folder_.path());
  VELTRO_LOG(kLogError, "Client", "the cause");
  const auto started = Lines(path);
  EXPECT_THAT(Part(started, 0, kBannerLines), Banner());
  EXPECT_THAT(Part(started, kBannerLines, 9), testing::ElementsAre(EndsWith("the cause")));
  ZOR_LOG("kept");
  EXPECT_THAT(Part(CloseAndRead(), kBannerLines, 9), testing::ElementsAre(EndsWith("the cause"), EndsWith("kept")));
}

// Other processes that share the file take it towards the limit too.
TEST_F(LogTest, TheLimitCountsWhatOthersWroteToTheFile) {
  const std::string path = log_->GetLogFilePath();
  ZOR_LOG("held back");
  fs::resize_file(path, LogWriter::kMaxFileSize - 100);  // as another process's lines would
  VELTRO_LOG(kLogError, "Client", "the cause");
  ASSERT_LE(fs::file_size(path), LogWriter::kMaxFileSize);
  const auto lines = Lines(path);
  EXPECT_THAT(Part(lines, 0, kBannerLines), Banner());
  EXPECT_THAT(Part(lines, kBannerLines, 9), testing::ElementsAre(EndsWith("held back"), EndsWith("the cause")));
}

void SayWhichCall(const char* room) {
  VELTRO_LOG_IDENTITY(kLogTrace, "Client", "SDK Version = 1.2.3.");
  VELTRO_LOG_IDENTITY(kLogTrace, "Client", "%s", room);
}

// However many lines come after them, each file that the writer starts, at its limit or on a new day, begins with the
// banner and the lines that say which call this is, as they stand: the last of each place, in the order of the places'
// first lines. They last until the writer is destroyed.
TEST_F(LogTest, EachFileBeginsWithTheBannerAndTheLinesThatSayWhichCallThisIs) {
  constexpr long kLimit = 64 << 10;
  const test::LoweredLogLimit limit(kLimit);
  SayWhichCall("room 1");
  ZOR_LOG("the entry");
  SayWhichCall("room 2");
  const std::string path = log_->GetLogFilePath();
  for (int n = 0; n < 3000; ++n) ZOR_LOG("flood %d %s", n, std::string(100, 'x').c_str());
  log_->Flush();
  EXPECT_LE(static_cast<long>(fs::file_size(path)), kLimit);
  const auto lines = Lines(path);
  EXPECT_THAT(Part(lines, 0, kBannerLines), Banner());
  EXPECT_THAT(Part(lines, kBannerLines, 3),
              testing::ElementsAre(EndsWith("| SDK Version = 1.2.3."), EndsWith("| room 2"), HasSubstr(" | flood ")));
  const auto count = [&](const std::string& text) {
    return std::ranges::count_if(lines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(count("Start to print log"), 1);
  EXPECT_EQ(count("| room 2"), 1);
  EXPECT_EQ(count("| room 1"), 0);
  EXPECT_EQ(count("| the entry"), 0) << "the file has not started over";

  // A new day.
  const int year = GoTo(3, 19);
  ZOR_LOG("the next day");
  EXPECT_EQ(log_->GetLogFilePath(), folder_ / ("ZOVIDUVI_" + std::to_string(year) + "0319.log"));
  const auto next_day = CloseAndRead();
  EXPECT_THAT(Part(next_day, 0, kBannerLines), Banner());
  EXPECT_THAT(Part(next_day, kBannerLines, 9), testing::ElementsAre(EndsWith("| SDK Version = 1.2.3."),
                                                                    EndsWith("| room 2"), EndsWith("| the next day")));

  // A writer destroyed forgets them.
  LogWriter::Destroy();
  ASSERT_TRUE(LogWriter::GetInstance()->SetEnable(true, folder_.path()));
  ZOR_LOG("another call");
  const auto appended = CloseAndRead();
  const auto last_banner = std::ranges::find_if(appended.rbegin(), appended.rend(), [](const std::string& line) {
    return line.starts_with("Start to print log");
  });
  EXPECT_THAT(std::vector<std::string>(last_banner.base() + 1, appended.end()),
              testing::ElementsAre(EndsWith("| another call")));
}

// What the writer keeps is bounded: lines from places beyond its bound are written and not kept.
TEST_F(LogTest, TheLinesThatSayWhichCallThisIsHaveABound) {
  const test::LoweredLogLimit limit(16 << 10);
  for (int place = 1; place <= static_cast<int>(LogWriter::kMaxIdentityLines) + 4; ++place) {
    LogWriter::WriteIdentity(true, kLogTrace, "Client", "/a/b.cc", place, "F", "place %d %s", place,
                             std::string(900, 'y').c_str());
  }
  for (int n = 0; n < 300; ++n) ZOR_LOG("flood %d", n);
  log_->Flush();
  std::vector<std::string> kept;
  for (const std::string& line : Lines(log_->GetLogFilePath())) {
    if (line.find("| place ") != std::string::npos) kept.push_back(line.substr(124, line.find(' ', 130) - 124));
  }
  std::vector<std::string> expected;
  for (size_t place = 1; place <= LogWriter::kMaxIdentityLines; ++place)
    expected.push_back("place " + std::to_string(place));
  EXPECT_EQ(kept, expected);
}

// An append-only file, which even root cannot empty.
class AppendOnly {
 public:
  explicit AppendOnly(const std::string& path) : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    set_ = ::ioctl(file_, FS_IOC_GETFLAGS, &flags) == 0 && Set(flags | FS_APPEND_FL);
  }
  ~AppendOnly() {
    int flags = 0;
    if (set_ && ::ioctl(file_, FS_IOC_GETFLAGS, &flags) == 0) Set(flags & ~FS_APPEND_FL);
    ::close(file_);
  }
  bool set() const { return set_; }

 private:
  bool Set(int flags) { return ::ioctl(file_, FS_IOC_SETFLAGS, &flags) == 0; }

  int file_;
  bool set_ = false;
};

TEST_F(LogTest, AFileAtItsLimitThatCannotBeEmptiedTakesNoMoreLines) {
  const std::string path = log_->GetLogFilePath();
  log_->SetEnable(false);
  fs::resize_file(path, LogWriter::kMaxFileSize);
  const AppendOnly append_only(path);
  if (!append_only.set()) GTEST_SKIP() << "the file system keeps no append-only flag";
  ASSERT_TRUE(log_->SetEnable(true, folder_.path()));
  const auto with_banner = fs::file_size(path);
  for (int n = 0; n < 3 * LogWriter::kLinesPerWrite; ++n) {
    n % 10 ? ZOR_LOG("trace %d", n) : VELTRO_LOG(kLogError, "Client", "error %d", n);
  }
  log_->Flush();
  EXPECT_EQ(fs::file_size(path), with_banner);
}

// What a failure logged is in the file when the failure is reported, and the trace before it with it.
TEST_F(LogTest, AnErrorLineIsWrittenAtOnceAndTheTraceEveryHundredLines) {
  const std::string path = log_->GetLogFilePath();
  const auto written = [&] { return Lines(path).size() - kBannerLines; };
  for (int n = 1; n < LogWriter::kLinesPerWrite; ++n) ZOR_LOG("trace %d", n);
  EXPECT_EQ(written(), 0u);
  ZOR_LOG("trace 100");
  EXPECT_EQ(written(), 100u);
  ZOR_LOG("trace 101");
  EXPECT_EQ(written(), 100u);
  VELTRO_LOG(kLogError, "Client", "Entering failed: %s", "because");
  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), kBannerLines + 102);
  EXPECT_THAT(lines[lines.size() - 2], EndsWith("trace 101"));
  EXPECT_THAT(lines.back(), EndsWith("Entering failed: because"));
}

// A host may fork while the library's threads log. Its child ends at once, and writes its own lines with its own id and
// none of the lines that the parent held back. The writers write a few hundred lines as each child is forked, so that
// the file stays far from its limit however slow the machine.
TEST_F(LogTest, AChildForkedWhileThreadsLogEndsAtOnceWithItsOwnLinesAlone) {
  if (test::kForks == 0) GTEST_SKIP() << test::kWhyNoForks;
  constexpr int kWriters = 3;
  constexpr int kLinesPerChild = 300;
  std::atomic<bool> stop = false;
  std::atomic<int> round = 0;
  std::vector<kl::Thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back("writer", [&, w] {
      for (int n = 0, written_for = 0; !stop;) {
        if (round == written_for) {
          std::this_thread::sleep_for(100us);
          continue;
        }
        written_for = round;
        for (int i = 0; i < kLinesPerChild; ++i) ZOR_LOG("writer %d line %d", w, n++);
      }
    });
  }
  const struct Stop {
    std::atomic<bool>& stop;
    ~Stop() { stop = true; }
  } stopping{stop};
  ZOR_LOG("parent");  // the forking thread has had its id

  std::map<std::string, pid_t> children;  // by the line each writes
  for (int i = 0; i < test::kForks; ++i) {
    const std::string said = "child " + std::to_string(i);
    ++round;
    const test::ForkedChild child = test::ForkAndExit([&] {
      ZOR_LOG("%s", said.c_str());
      return 0;
    });
    ASSERT_EQ(child.status, 0) << said << " has not ended, or not well";
    children[said] = child.pid;
  }
  stop = true;
  writers.clear();

  std::set<std::string> seen;
  std::vector<std::string> twice;
  for (const std::string& line : CloseAndRead()) {
    if (line.size() <= 124 || line.starts_with("Time ")) continue;
    if (!seen.insert(line.substr(124)).second) twice.push_back(line);
    if (const auto child = children.find(line.substr(124)); child != children.end()) {
      EXPECT_THAT(line, HasSubstr(" | thread:" + std::to_string(child->second) + " ")) << "the child's own id";
      children.erase(child);
    }
  }
  EXPECT_EQ(twice.size(), 0u) << "such as " << (twice.empty() ? "" : twice.front());
  EXPECT_THAT(children, testing::IsEmpty()) << "children whose line is missing";
}

// Two processes beside one program share its log, as a call with oneself does. Each exits with lines held back.
TEST(LogProcessesTest, ThatShareAFileLeaveOnlyWholeLinesAndAllOfThem) {
  constexpr int kLines = 4950;
  const test::TempDir folder, meeting;
  {
    test::ChildProcess first({LOGGING_PROGRAM, folder.path(), "first", std::to_string(kLines), meeting.path(), "2"});
    test::ChildProcess second({LOGGING_PROGRAM, folder.path(), "second", std::to_string(kLines), meeting.path(), "2"});
    ASSERT_EQ(first.Wait(), 0) << first.err();
    ASSERT_EQ(second.Wait(), 0) << second.err();
  }
  const std::regex prefix(R"([0-9/]{10} [0-9:.]{12} \| E \| [^|]{12} \| [^|]{7} \| [^|]{66} \| )");
  const std::regex content(R"((first|second) ([0-9]+) (x*))");
  std::map<std::string, int> counted;  // lines of each kind; of a writer's lines, the next number
  const auto whole = [&](const std::string& line) {
    std::smatch match;
    if (line.size() < 124 || !std::regex_match(line.substr(0, 124), prefix)) return false;
    const std::string text = line.substr(124);
    if (!std::regex_match(text, match, content)) return false;
    const int n = std::stoi(match[2]);
    return n == counted[match[1]]++ && match[3].length() == n * 37 % 700;
  };
  std::vector<std::string> torn;
  for (const auto& file : fs::directory_iterator(folder.path())) {
    for (const std::string& line : Lines(file.path())) {
      if (line.empty() || line == std::string(144, '*') || line.starts_with("Start to print log. Process ID[") ||
          line.starts_with("Time ")) {
        ++counted[line.substr(0, 5)];
      } else if (!whole(line)) {
        torn.push_back(line);
      }
    }
  }
  EXPECT_EQ(torn.size(), 0u) << "such as " << (torn.empty() ? "" : torn.front());
  EXPECT_EQ(counted, (std::map<std::string, int>{
                         {"", 2}, {"*****", 2}, {"Start", 2}, {"Time ", 2}, {"first", kLines}, {"second", kLines}}));
}

// A data folder that exists but cannot be written, as /sys cannot even by root, or whose file of today is a named pipe,
// is passed over like one that cannot be made. The program runs from a folder of its own, so that the folder beside it
// can be spoilt: folders that bear the log's names of today and tomorrow leave no room for the log.
TEST(EnableLogTest, PutsTheLogBesideTheExecutableWhereTheDataFolderCannotBeWrittenAndSaysSo) {
  const struct {
    std::string folder;  // "data" is a fresh one, "piped" one with named pipes as the files of today and tomorrow
    bool spoilt;         // the executable's folder
    bool passed_over;    // the data folder, whose file stderr names
    std::string cause;   // of passing it over, where it is known
    bool none;           // no log, as stderr says
    std::string where;
  } kCases[] = {
      {"data", true, false, "", false, "data"},
      {"/sys", false, true, "", false, "beside"},
      {"piped", false, true, "is not a regular file", false, "beside"},
      {"/sys", true, true, "", true, ""},
      {"", true, false, "", true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder + (c.spoilt ? ", spoilt" : ""));
    const test::TempDir data, bin, meeting;
    fs::copy_file(LOGGING_PROGRAM, bin / "logging_program");
    const auto now = std::chrono::system_clock::now();
    for (const auto day : {now, now + 24h}) {
      if (c.spoilt) fs::create_directory(bin / LogFileName(day));
      if (c.folder == "piped") {
        ASSERT_EQ(::mkfifo((data / LogFileName(day)).c_str(), 0600), 0);
      }
    }
    const bool fresh = c.folder == "data" || c.folder == "piped";
    const std::string folder = fresh ? data.path().string() : c.folder;
    test::ChildProcess program({bin / "logging_program", folder, "first", "1", meeting.path(), "1"});
    ASSERT_EQ(program.Wait(), 0) << program.err();

    std::vector<testing::Matcher<std::string>> said;
    if (c.passed_over) {
      said.push_back(
          testing::AllOf(StartsWith("veltro: the log file \"" + (fs::path(folder) / LogFileName(now)).string() +
                                    "\" cannot be written: " + c.cause),
                         EndsWith("; the log goes beside the executable")));
    }
    if (c.none) {
      said.push_back(testing::AllOf(
          StartsWith("veltro: the log cannot be written beside the executable, in \"" + bin.path().string() + "\": "),
          EndsWith("; nothing is logged")));
    }
    std::istringstream err(program.err());
    std::vector<std::string> lines;
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    EXPECT_THAT(lines, testing::ElementsAreArray(said));

    std::string where;
    for (const auto& [name, folder] : {std::pair{"data", &data}, std::pair{"beside", &bin}}) {
      for (const auto& file : fs::directory_iterator(folder->path())) {
        if (file.is_regular_file() && test::ReadFile(file.path()).find(" | first 0 \n") != std::string::npos) {
          where += name;
        }
      }
    }
    EXPECT_EQ(where, c.where);
  }
}

// Nothing in place of a log file is waited for, as a named pipe's open would wait for a reader.
TEST_F(LogTest, AnythingButARegularFileInPlaceOfTheLogFileLeavesItOffAtOnce) {
  const std::string today = log_->GetLogFilePath();
  log_->SetEnable(false);
  fs::remove(today);
  const std::error_code not_regular(kl::kNotRegularFile, kl::FileCategory());
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::error_code cause;
  } kCases[] = {
      {"named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, not_regular},
      {"device", [](const fs::path& path) { fs::create_symlink("/dev/null", path); }, not_regular},
      {"folder", [](const fs::path& path) { fs::create_directory(path); },
       std::make_error_code(std::errc::is_a_directory)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.make(today);
    std::error_code error;
    EXPECT_FALSE(log_->SetEnable(true, folder_.path(), &error));
    EXPECT_EQ(error, c.cause);
    EXPECT_EQ(log_->GetLogDirectory(), "");
    fs::remove(today);
  }
}

TEST_F(LogTest, ANewDayWhoseFileIsANamedPipeSwitchesTheLogOffAtOnce) {
  ASSERT_EQ(::mkfifo((folder_ / LogFileName(kl::WallClock() + 24h)).c_str(), 0600), 0);
  kl::AdvanceClock(24h);
  ZOR_LOG("dropped");
  EXPECT_EQ(log_->GetLogFilePath(), "");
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
      {under_file + "\n\x1B[2J\"\\x\xC2\x9B\xC3\xA9", "",
       "veltro: the data folder \"" + under_file +
           "\\x0A\\x1B[2J\\x22\\x5Cx\\xC2\\x9B\xC3\xA9\" cannot be made: Not a directory; the log goes beside the "
           "executable\n"},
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
