#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace veltro::test {

// A program that a test runs, with its output kept, in a process group of its own. It is ended with this object,
// together with what it left in its group, or with the test's process.
class ChildProcess {
 public:
  // The program is looked up as execvp does, in the PATH of its environment. `environment` holds "NAME=value" entries
  // that are added to the test's own. It gets the standard descriptors alone, its input empty and its output going to
  // files.
  explicit ChildProcess(std::vector<std::string> command, std::vector<std::string> environment = {});
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  // Also the id of its group.
  pid_t pid() const { return pid_; }
  // To the child alone.
  void Signal(int signal) const;

  // The exit status, 128 + N after signal N, or nothing when patience ran out. The main thread's calls run meanwhile.
  // A program that could not be run has the status 127.
  std::optional<int> Wait();

  // Why it could not be run: the errno of its exec or of the search in PATH. err() says so too.
  std::optional<int> start_error() const { return start_error_; }

  // What it has written so far.
  std::string out() const { return ReadFile(folder_ / "out"); }
  std::string err() const { return ReadFile(folder_ / "err"); }

  // Waits for a whole line of its output that begins with `prefix`, and returns the rest of that line.
  std::optional<std::string> AwaitLine(const std::string& prefix);

 private:
  bool HasEnded();
  void CouldNotRun(const std::string& program, int error);

  TempDir folder_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::optional<int> start_error_;
};

}  // namespace veltro::test
