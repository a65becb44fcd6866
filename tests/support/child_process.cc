#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/wait.h"

namespace veltro::test {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> command, std::vector<std::string> environment) {
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);  // the first of a name counts
  const std::vector<char*> arguments = Pointers(command);
  const std::vector<char*> variables = Pointers(environment);
  const std::string out_file = folder_ / "out";
  const std::string err_file = folder_ / "err";

  pid_ = _Fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), command[0]);
  if (pid_ > 0) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  dup2(open(out_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), STDOUT_FILENO);
  dup2(open(err_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), STDERR_FILENO);
  execvpe(arguments[0], arguments.data(), variables.data());
  _exit(127);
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
