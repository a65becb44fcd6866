#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace veltro::pivra {

// The plug-in runs on real time: the library's adjustable clock lives on the other side of the boundary.
using Clock = std::chrono::steady_clock;

// A request to stop that interrupts waiting. Any thread.
class StopSignal {
 public:
  StopSignal();
  StopSignal(const StopSignal&) = delete;
  ~StopSignal();

  void Raise();
  bool raised() const { return raised_; }

  // Waits until the deadline, the signal, or input or an error on `descriptor`; true in the last case.
  bool Wait(Clock::time_point deadline, int descriptor = -1) const;

 private:
  const int event_;
  std::atomic<bool> raised_ = false;
};

// A thread that any number of threads, itself included, may stop or destroy. The body must own all that it touches, and
// has been destroyed when Stop returns on another thread. Destroyed from its own thread it is detached: the plug-in is
// never unloaded, and has no main thread to join it later.
//
// Where the system gives no thread, nothing is thrown: the body is destroyed unrun, the worker is stopping from the
// start, and refusal() holds the system's words, as "Resource temporarily unavailable".
//
// Nothing that the body throws leaves the thread, for that would end the host: the worker stops, as a refused one is,
// and `on_failure` is told why, in kl::FailureText's words; without one, the fault report is told "The NAME thread
// stopped: CAUSE".
class Worker {
 public:
  using Failure = std::function<void(const std::string& cause)>;

  Worker(const char* name, std::function<void(StopSignal&)> body, Failure on_failure = nullptr);
  ~Worker();

  void Stop();
  bool stopping() const { return signal_->raised(); }
  // Empty for a thread that was made.
  const std::string& refusal() const { return refusal_; }

 private:
  const std::shared_ptr<StopSignal> signal_ = std::make_shared<StopSignal>();
  std::mutex join_mutex_;
  std::thread thread_;
  std::thread::id id_;
  std::string refusal_;
};

// Fault injection for tests: the bodies of the workers named `name` throw std::bad_alloc as they begin, as an
// allocation there would; an empty name lifts it.
void FailWorkersNamed(std::string name);

}  // namespace veltro::pivra
