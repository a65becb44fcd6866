#include <gmock/gmock.h>
#include <signal.h>

#include <fstream>

#include "cinder/crash_block.h"
#include "keel/text.h"
#include "tests/support/child_process.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;

constexpr int kCrashStatus = 0x34;

class CrashReportTest : public testing::Test {
 protected:
  CrashReportTest() { fs::copy_file(CRASHING_HOST, programs_ / "host.bin"); }

  // The real reporter is always on the search path, where it must not be looked for.
  std::optional<int> Run(std::vector<std::string> steps) {
    steps.insert(steps.begin(), programs_ / "host.bin");
    test::ChildProcess host(
        steps, {"TMPDIR=" + temporary_.path().string(), "PATH=" + fs::path(CINDER).parent_path().string()});
    const auto status = host.Wait();
    last_words_ = host.err();
    return status;
  }

  // The content of the one report file whose name has this ending.
  std::string Saved(std::string_view ending) {
    for (const fs::path& file : fs::directory_iterator(reports_)) {
      if (file.filename().native().starts_with("host") && file.native().ends_with(ending)) return test::ReadFile(file);
    }
    return "missing";
  }

  void AddReporter() { fs::copy_file(CINDER, programs_ / "cinder"); }

  test::TempDir programs_;
  test::TempDir temporary_;
  const fs::path reports_ = temporary_ / "Veltro";
  std::string last_words_;
};

TEST_F(CrashReportTest, IsActiveOnceSwitchedOnAndInitialisedAndStaysSo) {
  EXPECT_EQ(Run({"on", "abort"}), 128 + SIGABRT);
  EXPECT_EQ(Run({"on", "off", "init", "abort"}), 128 + SIGABRT);
  EXPECT_EQ(Run({"on", "init", "abort"}), kCrashStatus);
  EXPECT_EQ(Run({"on", "context", "overflow"}), kCrashStatus);
  EXPECT_EQ(Run({"init", "on", "off", "abort"}), kCrashStatus);
  EXPECT_EQ(last_words_, "崩溃: " + (programs_ / "host.bin").string() + " 发生了崩溃，将会关闭\n");
  EXPECT_FALSE(fs::exists(reports_));
}

TEST_F(CrashReportTest, TheReporterSavesEachKindOfCrash) {
  AddReporter();
  for (const auto& [crash, signal] :
       {std::pair{"fault", SIGSEGV}, {"abort", SIGABRT}, {"overflow", SIGSEGV}, {"thread-overflow", SIGSEGV}}) {
    SCOPED_TRACE(crash);
    fs::remove_all(reports_);
    EXPECT_EQ(Run({"on", "init", "sign-in", "long-name", crash}), kCrashStatus);
    EXPECT_EQ(last_words_, "");
    for (const char* listing : {"Heapwalk_full.txt", "Heapwalk_above30.txt"}) {
      const std::string bytes = Saved(listing);
      EXPECT_THAT(bi_utf162utf8({reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2}),
                  AllOf(testing::StartsWith("FreeBlkAddr:Len,OverheadSize\r\n"), testing::EndsWith("more...\r\n")));
    }
    for (const fs::path& file : fs::directory_iterator(reports_)) {
      if (file.native().find("Heapwalk") != std::string::npos) fs::remove(file);
    }
    EXPECT_THAT(Saved(".txt"),
                AllOf(HasSubstr("product: VUDAZERIVA7\nversion: 1.3, build 1226\napplication: 7\naccount: ann:42\n"),
                      HasSubstr("signal: " + std::to_string(signal) + ","), HasSubstr("log: /logs/today.log\n")));
  }
  EXPECT_EQ(fs::status(reports_).permissions(), fs::perms::owner_all);
}

TEST_F(CrashReportTest, OfTwoThreadsThatCrashTogetherOnlyOneStartsTheReporter) {
  // A reporter that counts its starts, and takes long enough for both threads to have crashed.
  std::ofstream(programs_ / "cinder") << "#!/bin/sh\necho started >&2\n/bin/sleep 0.2\n";
  fs::permissions(programs_ / "cinder", fs::perms::owner_all);
  EXPECT_EQ(Run({"on", "init", "two-faults"}), kCrashStatus);
  EXPECT_THAT(last_words_, testing::StartsWith("started\n崩溃"));
}

TEST_F(CrashReportTest, NoFileIsWrittenOverOrThroughALink) {
  const int folder = cinder::OpenReportFolder(reports_.c_str());
  ASSERT_TRUE(cinder::WriteNewFile(folder, "report", "first", 5));
  EXPECT_FALSE(cinder::WriteNewFile(folder, "report", "second", 6));
  EXPECT_EQ(test::ReadFile(reports_ / "report"), "first");

  fs::create_symlink(programs_ / "victim", reports_ / "link");
  EXPECT_FALSE(cinder::WriteNewFile(folder, "link", "third", 5));
  EXPECT_FALSE(fs::exists(programs_ / "victim"));
  close(folder);
}

TEST_F(CrashReportTest, NothingIsWrittenThroughALinkOrIntoAnOpenFolder) {
  AddReporter();
  const test::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), reports_);
  EXPECT_EQ(Run({"on", "init", "fault"}), kCrashStatus);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_THAT(last_words_, HasSubstr("崩溃")) << "the reporter ended without its word";

  fs::remove(reports_);
  fs::create_directory(reports_);
  fs::permissions(reports_, fs::perms::all);
  EXPECT_EQ(Run({"on", "init", "fault"}), kCrashStatus);
  EXPECT_TRUE(fs::is_empty(reports_));
}

}  // namespace
}  // namespace veltro
