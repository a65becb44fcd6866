#pragma once

#include <string>
#include <utility>

#include "keel/fault_report.h"
#include "keel/thread.h"
#include "tests/support/wait.h"

namespace veltro::test {

// While it lives, every thread after the next `made` is refused, as under a thread limit; however the test ends, the
// refusal ends with it.
struct RefusedThreads {
  explicit RefusedThreads(int made) { kl::RefuseThreadsAfter(made); }
  RefusedThreads(const RefusedThreads&) = delete;
  ~RefusedThreads() { kl::RefuseThreadsAfter(-1); }
};

// While it lives, every thread named `name` is refused.
struct RefusedThreadsNamed {
  explicit RefusedThreadsNamed(std::string name) { kl::RefuseThreadsNamed(std::move(name)); }
  RefusedThreadsNamed(const RefusedThreadsNamed&) = delete;
  ~RefusedThreadsNamed() { kl::RefuseThreadsNamed(""); }
};

// While it lives, the bodies of the threads named `name` throw std::bad_alloc at their next fault point.
struct FailedThreadsNamed {
  explicit FailedThreadsNamed(std::string name) { kl::FailThreadsNamed(std::move(name)); }
  FailedThreadsNamed(const FailedThreadsNamed&) = delete;
  ~FailedThreadsNamed() { kl::FailThreadsNamed(""); }
};

// While it lives, the lines of the fault report are kept in `lines`.
class RecordedFaults {
 public:
  RecordedFaults() { kl::SetFaultReport(&Record); }
  RecordedFaults(const RecordedFaults&) = delete;
  ~RecordedFaults() {
    kl::SetFaultReport(nullptr);
    Lines().Take();
  }

  // Waits until there are at least `count`, and takes them all.
  std::vector<std::string> Take(size_t count = 0) const { return Lines().Take(count); }

 private:
  static Recorder<std::string>& Lines() {
    static Recorder<std::string> lines;
    return lines;
  }
  static bool Record(const std::string& line) {
    Lines().Add(line);
    return true;
  }
};

// Runs `call` with every thread after the next `made` refused, and returns what it returns.
template <class Call>
auto RefusingThreadsAfter(int made, Call&& call) {
  const RefusedThreads refused(made);
  return call();
}

}  // namespace veltro::test
