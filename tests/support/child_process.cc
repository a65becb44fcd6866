#include "tests/support/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <variant>

#include "tests/support/wait.h"

namespace veltro::test {
namespace {

// What execvp searches when there is no PATH.
constexpr char kDefaultPath[] = "/bin:/usr/bin";
constexpr int kCannotRun = 127;  // the status of a program that could not be run, as a shell gives it
// Where the child stops looking for descriptors to close, on a kernel without close_range.
constexpr int kMaxInheritedFd = 4096;

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The program that `name` stands for, found as execvp finds it but in the PATH of `environment`: a name with a slash as
// it is, another in the first folder of PATH that holds an executable file of that name. Otherwise the errno that
// execvp would give.
std::variant<std::string, int> Locate(const std::string& name, const std::vector<std::string>& environment) {
  if (name.find('/') != std::string::npos) return name;
  const auto path =
      std::ranges::find_if(environment, [](const std::string& entry) { return entry.starts_with("PATH="); });
  const std::string folders = path == environment.end() ? std::string(kDefaultPath) : path->substr(5);
  int error = ENOENT;
  // An empty element, "PATH=" and a trailing ':' included, is the working folder.
  for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
    const std::string program = (folder.empty() ? "." : folder) + '/' + name;
    // execve refuses a folder, any file that is not a regular executable one and a path that may not be searched with
    // EACCES, which execvp gives when no later folder holds the program.
    struct stat file {};
    if (stat(program.c_str(), &file) != 0) {
      if (errno == EACCES) error = EACCES;
      continue;
    }
    if (S_ISREG(file.st_mode) && access(program.c_str(), X_OK) == 0) return program;
    error = EACCES;
  }
  return error;
}

// Starts `program` in a new process and returns its id, or -1. Until the exec the child runs this function alone, with
// bare system calls: the sanitizers' wrappers of the C library and their checks may wait for a lock of theirs that
// another thread of this process held at the fork, and nobody is left to free it. The child gets the standard
// descriptors alone, its input empty. What keeps it from running is written to `report`, which its exec closes.
//
// It leads a process group of its own: a group that is left without a parent in its session, as when the shell that
// started the tests ends, is sent SIGHUP and SIGCONT by the kernel while one of its members is stopped, which would end
// a child that a test stops, and the test itself with it.
__attribute__((no_sanitize("address", "thread", "undefined"))) pid_t Start(const char* program, char* const* arguments,
                                                                           char* const* variables, const char* out_file,
                                                                           const char* err_file, int report) {
  const pid_t pid = _Fork();
  if (pid != 0) return pid;
  syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  long done = syscall(SYS_setpgid, 0, 0);
  if (done >= 0) done = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC);
  if (done >= 0) done = syscall(SYS_dup2, done, STDIN_FILENO);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (done >= 0) done = syscall(SYS_openat, AT_FDCWD, out_file, kFlags, 0600);
  if (done >= 0) done = syscall(SYS_dup2, done, STDOUT_FILENO);
  if (done >= 0) done = syscall(SYS_openat, AT_FDCWD, err_file, kFlags, 0600);
  if (done >= 0) done = syscall(SYS_dup2, done, STDERR_FILENO);
  if (done >= 0) {
    // Descriptors opened without O_CLOEXEC, such as the listening sockets of a service in this process, are not its.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < kMaxInheritedFd; ++fd) syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
    }
    syscall(SYS_execve, program, arguments, variables);
  }
  const int error = errno;
  syscall(SYS_write, report, &error, sizeof error);
  syscall(SYS_exit_group, kCannotRun);
  __builtin_unreachable();
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> command, std::vector<std::string> environment) {
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);  // the first of a name counts
  const std::variant<std::string, int> program = Locate(command[0], environment);
  if (const int* error = std::get_if<int>(&program)) {
    CouldNotRun(command[0], *error);
    return;
  }

  const std::vector<char*> arguments = Pointers(command);
  const std::vector<char*> variables = Pointers(environment);
  const std::string out_file = folder_ / "out";
  const std::string err_file = folder_ / "err";
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  pid_ = Start(std::get<std::string>(program).c_str(), arguments.data(), variables.data(), out_file.c_str(),
               err_file.c_str(), report[1]);
  const int fork_error = errno;
  close(report[1]);
  if (pid_ < 0) {
    close(report[0]);
    throw std::system_error(fork_error, std::generic_category(), command[0]);
  }
  // The group is there once this returns, even before the child has made it, so that the end can reach it. The child
  // may have run its program already (EACCES), having made the group first.
  setpgid(pid_, pid_);
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == sizeof error) {
    waitpid(pid_, nullptr, 0);
    CouldNotRun(command[0], error);
  }
}

void ChildProcess::CouldNotRun(const std::string& program, int error) {
  start_error_ = error;
  status_ = kCannotRun;
  std::ofstream(folder_ / "err", std::ios::app) << "cannot run " << program << ": " << std::strerror(error) << '\n';
}

// With the child, what it started and left in its group, which the child's end does not end.
ChildProcess::~ChildProcess() {
  if (status_) return;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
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
