#include "keel/plugin.h"

#include "keel/fault_report.h"

#include <gmock/gmock.h>

#include <atomic>

#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace veltro {
namespace {

using testing::ElementsAre;

// Told each failure, which it takes while `taking` holds.
test::Recorder<std::string> g_reports;
std::atomic<bool> g_taking = false;

bool Record(const std::string& line) {
  g_reports.Add(line);
  return g_taking;
}

TEST(PluginTest, AFileThatDoesNotLoadIsReportedWithTheLoadersMessageUntilSomeoneIsTold) {
  const test::TempDir folder;
  const std::string garbage = folder / "libgarbage.so", stub = folder / "libstub.so";
  test::WriteFile(garbage, std::string(100, 'x'));
  test::WriteFile(stub, "x");
  EXPECT_FALSE(kl::Plugin("libgarbage.so", folder.path())) << "before there is a report";
  kl::SetFaultReport(&Record);

  EXPECT_FALSE(kl::Plugin("libmissing.so", folder.path()));
  EXPECT_FALSE(kl::Plugin("libgarbage.so", folder.path()));
  g_taking = true;
  for (int load = 0; load < 3; ++load) {
    EXPECT_FALSE(kl::Plugin("libgarbage.so", folder.path()));
    EXPECT_FALSE(kl::Plugin("libstub.so", folder.path()));
  }
  kl::SetFaultReport(nullptr);
  const auto line = [](const std::string& path, const char* message) {
    return "The plug-in " + path + " cannot be loaded: " + message;
  };
  EXPECT_THAT(g_reports.all(), ElementsAre(line(garbage, "invalid ELF header"), line(garbage, "invalid ELF header"),
                                           line(stub, "file too short")));
}

TEST(PluginTest, AnythingButARegularFileInItsPlaceIsRefusedAtOnceWithItsCause) {
  const test::TempDir folder;
  const std::filesystem::path pipe = folder / "libpipe.so";
  test::MakeNamedPipe(pipe);
  std::filesystem::create_directory(folder / "libfolder.so");
  g_reports.Take();
  g_taking = true;
  kl::SetFaultReport(&Record);
  EXPECT_TRUE(test::EndsWithoutWaitingFor(pipe, [&] { EXPECT_FALSE(kl::Plugin("libpipe.so", folder.path())); }));
  EXPECT_FALSE(kl::Plugin("libfolder.so", folder.path()));
  kl::SetFaultReport(nullptr);
  EXPECT_THAT(g_reports.all(), ElementsAre("The plug-in " + pipe.string() + " cannot be loaded: is not a regular file",
                                           "The plug-in " + (folder / "libfolder.so").string() +
                                               " cannot be loaded: is not a regular file"));
}

}  // namespace
}  // namespace veltro
