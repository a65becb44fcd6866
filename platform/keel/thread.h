#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace veltro {

// The kernel's id of the calling thread.
uint32_t klthread_selfid();

// The name that the calling thread was given as a kl::Thread, else "".
const char* klthread_getname();

namespace kl {

// A named thread that is joined when it is destroyed or replaced; asking it to end is the owner's business. Joined from
// its own thread it is left to finish as an orphan, so its body must then own whatever it still touches.
class Thread {
 public:
  Thread() = default;
  Thread(std::string name, std::function<void()> body);
  Thread(Thread&&) = default;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread() { Join(); }

  void Join();
  bool joinable() const { return thread_.joinable(); }
  bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  std::thread thread_;
};

// Waits for the threads that were let go from their own thread. For the main thread, with no lock held.
void JoinOrphanThreads();

}  // namespace kl
}  // namespace veltro
