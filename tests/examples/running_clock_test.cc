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

// A turn that the host's own work holds up is time in which the process ran; time in which it was stopped, until
// SIGCONT continued it, is not.
TEST(RunningClockTest, ALongTurnIsRunningAndAStopUntilSigcontIsNot) {
  RunningClock clock;
  const auto held_from = clock.Turn();
  std::this_thread::sleep_for(2s);  // the host's own work
  const auto held_to = clock.Turn();
  EXPECT_EQ(clock.Ran(held_from, held_to), held_to - held_from);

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
  EXPECT_EQ(clock.Ran(held_from, held_to), held_to - held_from);
}

}  // namespace
}  // namespace veltro
