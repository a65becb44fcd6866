#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace veltro::test {

// A program that a test runs, with its output kept. It is ended with this object, or with the test's process.
class ChildProcess {
 public:
  // The program is looked up in PATH. `environment` holds "NAME=value" entries that are added to the test's own.
  explicit ChildProcess(std::vector<std::string> command, std::vector<std::string> environment = {});
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  void Signal(int signal) const;

  // The exit status, 128 + N after signal N, or nothing when patience ran out. The main thread's calls run meanwhile.
  std::optional<int> Wait();

  // What it has written so far.
  std::string out() const { return ReadFile(folder_ / "out"); }
  std::string err() const { return ReadFile(folder_ / "err"); }

  // Waits for a whole line of its output that begins with `prefix`, and returns the rest of that line.
  std::optional<std::string> AwaitLine(const std::string& prefix);

 private:
  bool HasEnded();

  TempDir folder_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace veltro::test
