#pragma once

namespace veltro::kl {

// Gives the calling thread, for the rest of its life, an alternate signal stack unless it has one: without it no
// handler can run after a stack overflow. The memory is not touched until a handler does.
void EnsureSignalStack();

// The same for the object's life, on the thread that makes it, for the threads that the library starts. It takes no
// thread-local destructor, whose registration the C library cannot fail but by ending the process, as it does when
// memory runs out.
class SignalStack {
 public:
  SignalStack();
  SignalStack(const SignalStack&) = delete;
  ~SignalStack();

 private:
  void* memory_;
};

}  // namespace veltro::kl
