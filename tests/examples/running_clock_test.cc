#include "examples/running_clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace veltro {
namespace {

using namespace std::chrono_literals;

// Whether the process is stopped, as its state in /proc tells.
bool IsStopped(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'T';
}

// Another process that stops this one `stops` times for `stopped` each, `apart` from one another.
pid_t Stopper(int stops, std::chrono::milliseconds stopped, std::chrono::milliseconds apart) {
  const pid_t stopped_one = getpid();
  const pid_t stopper = fork();
  if (stopper != 0) return stopper;
  for (int i = 0; i < stops; ++i) {
    std::this_thread::sleep_for(apart);
    kill(stopped_one, SIGSTOP);
    for (int tries = 0; tries < 6000 && !IsStopped(stopped_one); ++tries) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(stopped);
    kill(stopped_one, SIGCONT);
  }
  _exit(0);
}

// A turn that the host's own work holds up is time in which the process ran, though a SIGCONT sent by hand follows it;
// time in which it was stopped, until SIGCONT continued it, is not.
TEST(RunningClockTest, ALongTurnIsRunningAndAStopUntilSigcontIsNot) {
  RunningClock clock;
  const auto held_from = clock.Turn();
  std::this_thread::sleep_for(1500ms);  // the host's own work
  kill(getpid(), SIGCONT);
  std::this_thread::sleep_for(50ms);
  const auto held_to = clock.Turn();
  EXPECT_GE(clock.Ran(held_from, held_to), held_to - held_from - 20ms);

  // Continued by another process a second after it has seen this one stopped.
  const pid_t stopper = getpid();
  const pid_t continuer = fork();
  ASSERT_GE(continuer, 0);
  if (continuer == 0) {
    for (int i = 0; i < 6000 && !IsStopped(stopper); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1s);
    kill(stopper, SIGCONT);
    _exit(0);
  }
  const auto stopped_from = clock.Turn();
  raise(SIGSTOP);
  const auto stopped_to = clock.Turn();
  ASSERT_EQ(waitpid(continuer, nullptr, 0), continuer);
  EXPECT_GE(stopped_to - stopped_from, 1s);
  EXPECT_LT(clock.Ran(stopped_from, stopped_to), 500ms);
  EXPECT_GE(clock.Ran(held_from, held_to), held_to - held_from - 20ms);
}

// Stops inside one long turn are each a pause, and the work between them is running.
TEST(RunningClockTest, EachStopInsideALongTurnIsAPause) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer holds a signal back until the blocking call it came in returns, so that the "
                  "three SIGCONTs come as one";
#endif
  RunningClock clock;
  const auto from = clock.Turn();
  const pid_t stopper = Stopper(3, 300ms, 200ms);
  ASSERT_GE(stopper, 0);
  ASSERT_EQ(waitpid(stopper, nullptr, 0), stopper);  // the host's own work meanwhile
  std::this_thread::sleep_for(200ms);
  const auto to = clock.Turn();
  const auto stopped = (to - from) - clock.Ran(from, to);
  EXPECT_GE(stopped, 3 * 300ms - 100ms) << std::chrono::duration<double>(to - from).count();
  EXPECT_LE(stopped, 3 * 300ms + 150ms) << std::chrono::duration<double>(to - from).count();
}

}  // namespace
}  // namespace veltro
