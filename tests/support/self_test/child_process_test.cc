#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/forked_child.h"
#include "tests/support/wait.h"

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

// A signal sent to the child reaches it alone; its end ends what it left in its group, and what it reads is empty.
TEST(ChildProcess, LeadsAGroupOfItsOwnThatItsEndEnds) {
  pid_t left = 0;
  {
    ChildProcess child(
        {"sh", "-c", "trap 'echo hangup' HUP; sleep 60 & echo $!; read line; echo read $?; while :; do wait; done"});
    const std::optional<std::string> sleeper = child.AwaitLine("");
    ASSERT_TRUE(sleeper) << child.err();
    left = std::stoi(*sleeper);
    EXPECT_EQ(getpgid(child.pid()), child.pid());
    EXPECT_EQ(getpgid(left), child.pid());
    EXPECT_EQ(child.AwaitLine("read "), "1");
    child.Signal(SIGHUP);
    EXPECT_EQ(child.AwaitLine("hangup"), "");
    EXPECT_EQ(kill(left, 0), 0) << "the signal reached only the child";
  }
  // Whoever reaps it may not have yet; a process killed is gone or a zombie.
  EXPECT_TRUE(WaitUntil([&] {
    const std::string stat = ReadFile("/proc/" + std::to_string(left) + "/stat");
    const size_t state = stat.rfind(") ");
    return state == std::string::npos || stat.at(state + 2) == 'Z';
  }));
}

// The kernel sends SIGHUP and SIGCONT to each member of a group that is left without a parent in its session while one
// of its members is stopped, as when the shell that started the tests ends. A child that a test stops is in a group of
// its own, whose parent, the test, lives on: it stays stopped.
TEST(ChildProcess, StaysStoppedWhenTheTestsGroupLosesItsParent) {
  if (kForks == 0) GTEST_SKIP() << kWhyNoForks;
  int verdict_pipe[2];
  ASSERT_EQ(pipe(verdict_pipe), 0);
  const pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    // Stands for the shell, in a session of its own, that put the tests in a group of their own and ends.
    setsid();
    int ended[2];
    if (pipe(ended) != 0) _exit(1);
    const pid_t shell_id = getpid();
    if (fork() == 0) {
      setpgid(0, 0);
      struct sigaction heard {};
      heard.sa_handler = [](int) {};  // unlike an ignored signal, not inherited by the child's program
      sigaction(SIGHUP, &heard, nullptr);
      char verdict = 'n';
      {
        ChildProcess child({"sleep", "60"});
        child.Signal(SIGSTOP);
        waitpid(child.pid(), nullptr, WUNTRACED);
        close(ended[1]);
        while (getppid() == shell_id) std::this_thread::sleep_for(1ms);
        int status = 0;
        bool changed = false;
        for (int turn = 0; turn < 500 && !changed; ++turn) {
          changed = waitpid(child.pid(), &status, WNOHANG | WCONTINUED) != 0;
          std::this_thread::sleep_for(1ms);
        }
        if (!changed) verdict = 'y';
      }
      (void)!write(verdict_pipe[1], &verdict, 1);
      _exit(0);
    }
    close(ended[1]);
    char byte = 0;
    (void)!read(ended[0], &byte, 1);
    _exit(0);
  }
  close(verdict_pipe[1]);
  waitpid(shell, nullptr, 0);
  pollfd ready{.fd = verdict_pipe[0], .events = POLLIN};
  ASSERT_EQ(poll(&ready, 1, static_cast<int>(kPatience.count())), 1);
  char verdict = 0;
  EXPECT_EQ(read(verdict_pipe[0], &verdict, 1), 1);
  EXPECT_EQ(verdict, 'y') << "the stopped child was continued or ended";
  close(verdict_pipe[0]);
}

}  // namespace
}  // namespace veltro::test
