#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace veltro {

// The kernel's id of the calling thread.
uint32_t klthread_selfid();

// The name that the calling thread was given as a kl::Thread, else "".
const char* klthread_getname();

namespace kl {

// Told of a body that threw, with kl::FailureText's words, on the thread itself after the body has unwound.
using ThreadFailure = std::function<void(const std::string& cause)>;

// A named thread that is joined when it is destroyed or replaced; asking it to end is the owner's business. Joined from
// its own thread it is left to finish as an orphan, so its body must then own whatever it still touches.
//
// Where the system gives no thread (a limit on threads or memory), nothing is thrown: the body is destroyed unrun, the
// object is not joinable, and error() holds the errno of the refusal, EAGAIN under a thread limit. Whoever needed the
// thread fails what it was asked and says why.
//
// Nothing that the body throws leaves the thread, for that would end the process: the thread ends, and `on_failure`
// is told why; without one, the fault report is told "The NAME thread stopped: CAUSE". Whoever needed the thread ends
// that work as it does for a refused one.
class Thread {
 public:
  Thread() = default;
  Thread(std::string name, std::function<void()> body, ThreadFailure on_failure = nullptr);
  Thread(Thread&&) = default;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread() { Join(); }

  void Join();
  bool joinable() const { return thread_.joinable(); }
  bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

  // 0 for a thread that was made (or none asked for), else the errno of the refusal.
  int error() const { return error_; }

 private:
  std::thread thread_;
  int error_ = 0;
};

// The system's words for a refused thread, as "Resource temporarily unavailable".
std::string ThreadErrorText(int error);

// The cause that a start gives when the thread of the task named `task` is refused, as "the ZORSDK task could not start
// its thread: Resource temporarily unavailable".
std::string TaskRefusal(std::string_view task, int error);

// Fault injection for tests: the next `count` threads are made and every one after them is refused with EAGAIN, as a
// thread limit refuses them; a negative count lifts the refusal. Counts only kl::Thread.
void RefuseThreadsAfter(int count);
// The same for the threads named `name` alone; an empty name lifts it.
void RefuseThreadsNamed(std::string name);
// How many threads have been asked for since the process began, made or refused: a test can wait for those that a step
// makes in the end, however late.
uint64_t ThreadsAsked();
// Fault injection for tests: the bodies of the threads named `name` throw std::bad_alloc at their next FaultPoint, as
// an allocation there would; an empty name lifts it.
void FailThreadsNamed(std::string name);
// Where a body may be made to fail. Cheap while nothing is to fail.
void FaultPoint();

// Waits for the threads that were let go from their own thread. For the main thread, with no lock held.
void JoinOrphanThreads();

}  // namespace kl
}  // namespace veltro
