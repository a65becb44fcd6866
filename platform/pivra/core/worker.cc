#include "pivra/core/worker.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <new>
#include <system_error>

#include "keel/fault_report.h"
#include "keel/signal_stack.h"

namespace veltro::pivra {
namespace {

// Writing to a display that has just gone must be an error, not the end of the host.
void BlockBrokenPipe() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::mutex g_failing_lock;
std::string g_failing;  // guarded by g_failing_lock

bool IsFailing(const char* name) {
  const std::lock_guard lock(g_failing_lock);
  return !g_failing.empty() && g_failing == name;
}

// Where even the words cannot be had, the worker ends untold rather than the host.
void TellFailure(const char* name, const Worker::Failure& on_failure) {
  try {
    const std::string cause = kl::FailureText();
    on_failure ? on_failure(cause) : void(kl::ReportFault(std::string("The ") + name + " thread stopped: " + cause));
  } catch (...) {
  }
}

}  // namespace

void FailWorkersNamed(std::string name) {
  const std::lock_guard lock(g_failing_lock);
  g_failing = std::move(name);
}

// Without a descriptor to spare the signal still works, but is noticed only when a wait ends.
StopSignal::StopSignal() : event_(eventfd(0, EFD_CLOEXEC)) {}

StopSignal::~StopSignal() {
  if (event_ >= 0) close(event_);
}

void StopSignal::Raise() {
  raised_ = true;
  eventfd_write(event_, 1);
}

bool StopSignal::Wait(Clock::time_point deadline, int descriptor) const {
  pollfd watched[] = {{.fd = descriptor, .events = POLLIN}, {.fd = event_, .events = POLLIN}};
  for (auto now = Clock::now(); now < deadline && !raised_; now = Clock::now()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (poll(watched, 2, static_cast<int>(left.count())) > 0 && watched[0].revents != 0) return true;
  }
  return false;
}

// The plug-in does not link the library's thread, so it catches the refusal itself.
// The body waits until the worker is whole, so that it may stop the worker itself from its first step.
Worker::Worker(const char* name, std::function<void(StopSignal&)> body, Failure on_failure) {
  std::promise<void> made;
  try {
    thread_ = std::thread([name, signal = signal_, body = std::move(body), on_failure = std::move(on_failure),
                           whole = made.get_future()] {
      whole.wait();
      pthread_setname_np(pthread_self(), name);
      const kl::SignalStack signal_stack;
      BlockBrokenPipe();
      try {
        if (IsFailing(name)) throw std::bad_alloc();
        body(*signal);
      } catch (...) {
        signal->Raise();
        TellFailure(name, on_failure);
      }
    });
  } catch (const std::system_error& error) {
    refusal_ = error.code().message();
    signal_->Raise();
  }
  id_ = thread_.get_id();
  made.set_value();
}

Worker::~Worker() {
  Stop();
  if (thread_.joinable()) thread_.detach();
}

void Worker::Stop() {
  signal_->Raise();
  if (std::this_thread::get_id() == id_) return;
  std::lock_guard lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

}  // namespace veltro::pivra
