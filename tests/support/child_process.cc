#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "tests/support/wait.h"

namespace veltro::test {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The program that a name without a slash stands for in the PATH of `environment`, or the name itself.
std::string Locate(const std::string& name, const std::vector<std::string>& environment) {
  const auto path =
      std::ranges::find_if(environment, [](const std::string& entry) { return entry.starts_with("PATH="); });
  if (name.find('/') != std::string::npos || path == environment.end()) return name;
  std::istringstream folders(path->substr(5));
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string program = (folder.empty() ? "." : folder) + '/' + name;
    if (access(program.c_str(), X_OK) == 0) return program;
  }
  return name;
}

// Starts `program` in a new process and returns its id, or -1. Until the exec the child runs this function alone, with
// bare system calls: the sanitizers' wrappers of the C library and their checks may wait for a lock of theirs that
// another thread of this process held at the fork, and nobody is left to free it.
__attribute__((no_sanitize("address", "thread", "undefined"))) pid_t Start(const char* program, char* const* arguments,
                                                                           char* const* variables, const char* out_file,
                                                                           const char* err_file) {
  const pid_t pid = _Fork();
  if (pid != 0) return pid;
  syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC;
  syscall(SYS_dup2, syscall(SYS_openat, AT_FDCWD, out_file, kFlags, 0600), STDOUT_FILENO);
  syscall(SYS_dup2, syscall(SYS_openat, AT_FDCWD, err_file, kFlags, 0600), STDERR_FILENO);
  syscall(SYS_execve, program, arguments, variables);
  syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> command, std::vector<std::string> environment) {
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);  // the first of a name counts
  const std::string program = Locate(command[0], environment);
  const std::vector<char*> arguments = Pointers(command);
  const std::vector<char*> variables = Pointers(environment);
  const std::string out_file = folder_ / "out";
  const std::string err_file = folder_ / "err";
  pid_ = Start(program.c_str(), arguments.data(), variables.data(), out_file.c_str(), err_file.c_str());
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), command[0]);
}

ChildProcess::~ChildProcess() {
  Signal(SIGKILL);
  if (!status_) waitpid(pid_, nullptr, 0);
}

void ChildProcess::Signal(int signal) const {
  if (!status_) kill(pid_, signal);
}

std::optional<int> ChildProcess::Wait() {
  (void)WaitUntil([this] { return HasEnded(); });
  return status_;
}

std::optional<std::string> ChildProcess::AwaitLine(const std::string& prefix) {
  std::optional<std::string> rest;
  (void)WaitUntil([&] {
    const bool ended = HasEnded();
    const std::string text = '\n' + out();
    const size_t start = text.find('\n' + prefix);
    const size_t end = start == std::string::npos ? start : text.find('\n', start + 1);
    if (end != std::string::npos) rest = text.substr(start + 1, end - start - 1).substr(prefix.size());
    return rest || ended;
  });
  return rest;
}

bool ChildProcess::HasEnded() {
  if (int status = 0; !status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_.has_value();
}

}  // namespace veltro::test
