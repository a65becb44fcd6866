#include "keel/thread.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "keel/sync.h"

namespace veltro {
namespace {

// Runs `body` in a forked child that then ends with exit(`body`'s result). The child's exit status, or nothing when it
// has not ended within 10 s; it is killed then.
std::optional<int> ExitOfChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) std::exit(body());
  if (child < 0) return std::nullopt;
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int status = 0; std::chrono::steady_clock::now() < given_up;) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return std::nullopt;
}

TEST(ThreadTest, IsNamedAndHasTheKernelsId) {
  uint32_t id = 0;
  std::string name;
  kl::Thread("worker", [&] {
    id = klthread_selfid();
    name = klthread_getname();
  }).Join();
  EXPECT_EQ(name, "worker");
  EXPECT_NE(id, klthread_selfid());
  EXPECT_EQ(klthread_selfid(), static_cast<uint32_t>(gettid()));
}

// A host may fork while the library's threads run and let each other go. The child has none of them: it waits for
// none of them, and takes none of their ids.
TEST(ThreadTest, AForkedChildHasItsOwnIdAndNoOrphansToJoin) {
  const uint32_t parent_id = klthread_selfid();
  std::atomic<bool> stop = false;
  kl::Thread churn("churn", [&] {
    while (!stop) {
      std::optional<kl::Thread> orphan;
      CKLEvent started, let_go;
      orphan.emplace("orphan", [&] {
        started.Wait();
        orphan->Join();  // from its own thread: it is let go
        let_go.Post();
      });
      started.Post();
      let_go.Wait();
      for (int i = 0; i < 100; ++i) kl::JoinOrphanThreads();
    }
  });
  const struct Stop {
    std::atomic<bool>& stop;
    ~Stop() { stop = true; }
  } stopping{stop};

  for (int round = 0; round < 100; ++round) {
    ASSERT_EQ(ExitOfChild([&] {
                kl::JoinOrphanThreads();
                return klthread_selfid() == static_cast<uint32_t>(getpid()) && klthread_selfid() != parent_id ? 0 : 3;
              }),
              0)
        << "round " << round;
  }
  EXPECT_EQ(klthread_selfid(), parent_id);
}

}  // namespace
}  // namespace veltro
