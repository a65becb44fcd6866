#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace veltro::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// A shell script that prints its folder's name.
void WriteProgram(const fs::path& file, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(file.parent_path());
  WriteFile(file, "#!/bin/sh\necho " + file.parent_path().filename().string() + "\n");
  fs::permissions(file, perms);
}

class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }

 private:
  const fs::path before_;
};

// The program is found where execvp would find it, and nowhere else.
TEST(ChildProcess, FindsTheProgramAsExecvpDoes) {
  const TempDir root;
  fs::create_directories(root / "shadow" / "tool");  // a folder of that name
  WriteProgram(root / "unreadable" / "tool", fs::perms::owner_read | fs::perms::owner_write);
  WriteProgram(root / "bin" / "tool");
  WriteProgram(root / "here" / "tool");  // the current folder, which is not in PATH
  WriteProgram(root / "here" / "only-here");
  WriteProgram(root / "here" / "lone", fs::perms::owner_read);
  const InFolder here(root / "here");

  const std::string path = "PATH=" + (root / "shadow").string() + ':' + (root / "unreadable").string() + ':' +
                           (root / "bin").string() + ':' + (root / "lone-folder").string();
  const std::string lone_path = "PATH=" + (root / "here").string();
  const struct {
    std::string name;
    std::string path;
    std::optional<int> status;
    std::string out;
    std::optional<int> error;
  } kCases[] = {
      {"tool", path, 0, "bin\n", std::nullopt},
      {"only-here", path, 127, "", ENOENT},
      {"lone", lone_path, 127, "", EACCES},
      {"tool", "PATH=" + (root / "shadow").string(), 127, "", EACCES},  // a folder alone, as execvp sees it
      {"./only-here", path, 0, "here\n", std::nullopt},
      {(root / "bin" / "tool").string(), "PATH=", 0, "bin\n", std::nullopt},
      {(root / "missing" / "tool").string(), path, 127, "", ENOENT},
      {(root / "shadow" / "tool").string(), path, 127, "", EACCES},
  };
  for (const auto& [name, path, status, out, error] : kCases) {
    ChildProcess child({name}, {path});
    EXPECT_EQ(child.Wait(), status) << name;
    EXPECT_EQ(child.out(), out) << name;
    EXPECT_EQ(child.start_error(), error) << name;
    if (error) {
      EXPECT_THAT(child.err(), HasSubstr("cannot run " + name + ": ")) << name;
    }
  }
}

// An empty element of PATH, wherever it stands, is the working folder, searched in its turn.
TEST(ChildProcess, AnEmptyElementOfPathIsTheWorkingFolder) {
  const TempDir root;
  WriteProgram(root / "bin" / "tool");
  WriteProgram(root / "here" / "tool");
  WriteProgram(root / "here" / "only-here");
  const InFolder here(root / "here");

  const std::string bin = (root / "bin").string();
  const struct {
    const char* form;
    std::string path;
    std::string name;
    std::string out;
  } kCases[] = {
      {"empty", "PATH=", "tool", "here\n"},
      {"leading", "PATH=:" + bin, "tool", "here\n"},
      {"trailing", "PATH=" + bin + ':', "only-here", "here\n"},
      {"trailing, after the program", "PATH=" + bin + ':', "tool", "bin\n"},
      {"in the middle", "PATH=" + (root / "missing").string() + "::" + bin, "tool", "here\n"},
  };
  for (const auto& [form, path, name, out] : kCases) {
    ChildProcess child({name}, {path});
    EXPECT_EQ(child.Wait(), 0) << form;
    EXPECT_EQ(child.out(), out) << form;
    EXPECT_EQ(child.start_error(), std::nullopt) << form;
  }
}

// Such as the listening socket of a service that the test runs in its own process.
TEST(ChildProcess, GetsTheStandardDescriptorsAlone) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  const int inherited = fcntl(listener, F_DUPFD, 100);
  ASSERT_GE(inherited, 100);
  ASSERT_EQ(fcntl(inherited, F_GETFD), 0);

  ChildProcess child(
      {"sh", "-c", "readlink /proc/self/fd/" + std::to_string(inherited) + "; readlink /proc/self/fd/1"});
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_THAT(child.out(), Not(HasSubstr("socket:")));
  EXPECT_THAT(child.out(), HasSubstr("/out"));
  close(inherited);
  close(listener);
}

}  // namespace
}  // namespace veltro::test
