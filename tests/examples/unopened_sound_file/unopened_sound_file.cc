// Loaded before the sound file library, as by LD_PRELOAD: the Nth sound file opened for reading, where
// UNOPENED_READING=N, and the Nth opened for writing, where UNOPENED_WRITING=N, cannot be opened, as a file that is no
// sound file cannot. Every other is opened by the library itself.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr int kRead = 0x10;   // SFM_READ
constexpr int kWrite = 0x20;  // SFM_WRITE

std::atomic<int> g_reading{0};
std::atomic<int> g_writing{0};

bool IsRefused(const char* variable, std::atomic<int>& opened) {
  const char* const refused = std::getenv(variable);
  return refused && ++opened == std::atoi(refused);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* sf_open_fd(int descriptor, int mode, void* info,
                                                                   int close_descriptor) {
  using Open = void* (*)(int, int, void*, int);
  static const auto open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "sf_open_fd"));
  if ((mode == kRead && IsRefused("UNOPENED_READING", g_reading)) ||
      (mode == kWrite && IsRefused("UNOPENED_WRITING", g_writing))) {
    if (close_descriptor) close(descriptor);
    return nullptr;
  }
  return open(descriptor, mode, info, close_descriptor);
}
