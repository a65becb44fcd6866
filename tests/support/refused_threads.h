#pragma once

#include <string>
#include <utility>

#include "keel/thread.h"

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

// Runs `call` with every thread after the next `made` refused, and returns what it returns.
template <class Call>
auto RefusingThreadsAfter(int made, Call&& call) {
  const RefusedThreads refused(made);
  return call();
}

}  // namespace veltro::test
