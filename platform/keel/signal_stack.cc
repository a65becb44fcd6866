/*
 * Maps and installs an alternate signal stack where the thread has none, and undoes that on
 * destruction.
 */
#include "keel/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace veltro::kl {
namespace {

constexpr size_t kSize = 64 << 10;

void* Current() {
  stack_t stack{};
  return sigaltstack(nullptr, &stack) == 0 && !(stack.ss_flags & SS_DISABLE) ? stack.ss_sp : nullptr;
}

}  // namespace

SignalStack::SignalStack() : memory_(MAP_FAILED) {
  // memory_ stays MAP_FAILED, which tells the destructor that there is nothing to undo.
  if (Current()) return;
  memory_ = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  const stack_t stack{.ss_sp = memory_, .ss_size = kSize};
  if (memory_ != MAP_FAILED) sigaltstack(&stack, nullptr);
}

SignalStack::~SignalStack() {
  const stack_t none{.ss_flags = SS_DISABLE};
  // Disabling fails while a handler runs on this stack, and the mapping then stays.
  if (memory_ != MAP_FAILED && (Current() != memory_ || sigaltstack(&none, nullptr) == 0)) munmap(memory_, kSize);
}

void EnsureSignalStack() { thread_local const SignalStack stack; }

}  // namespace veltro::kl
