// Where a host's log goes, in a process that knows nothing but the exported interface.
#include <gmock/gmock.h>

#include "service/service.h"
#include "tests/support/child_process.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// The lines that one process wrote into the logs of a folder.
std::string LogOf(pid_t pid, const fs::path& folder) {
  const std::string banner = "Start to print log. Process ID[" + std::to_string(pid) + "]";
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) {
    if (!entry.path().filename().string().starts_with("ZOVIDUVI_")) continue;
    const std::string log = ReadFile(entry.path());
    if (const size_t start = log.find(banner); start != std::string::npos) return log.substr(start);
  }
  return "";
}

// The start fails, so that nothing but the log needs the folder.
TEST(SignIn, MakesAMissingDataFolderAndNamesOneThatCannotBeMadeOnStderr) {
  service::Service service({.members = {{"me", 5'000'000'001}}});
  service.http().Answer(service::path::kSignIn, {.status = 403});
  service.http().Answer(service::path::kConfig, {.status = 404});
  const TempDir folder;
  WriteFile(folder / "file", "");
  const fs::path made = folder / "new/and/deeper";
  const fs::path unmade = folder / "file/log";
  const std::string failure = "ERROR. Sign-in failed: the service answered with HTTP status 403.";

  ChildProcess host({MAIN_THREAD_HOST, service.url(), made, "start"});
  EXPECT_EQ(host.Wait(), 1);
  EXPECT_THAT(LogOf(host.pid(), made), HasSubstr(failure));
  EXPECT_THAT(host.err(), Not(HasSubstr("data folder")));

  ChildProcess homeless({MAIN_THREAD_HOST, service.url(), unmade, "start"});
  EXPECT_EQ(homeless.Wait(), 1);
  EXPECT_EQ(homeless.err(), "veltro: the data folder \"" + unmade.string() +
                                "\" cannot be made: Not a directory; the log goes beside the executable\n");
  EXPECT_THAT(LogOf(homeless.pid(), fs::path(MAIN_THREAD_HOST).parent_path()), HasSubstr(failure));
}

}  // namespace
}  // namespace veltro::test
