// Loaded into the program by its test, as by LD_PRELOAD: while the file that VELTRO_TEST_SLOW names is there, each turn
// of the program's main loop takes 2 s more, as under slow work of the host's own, for the program looks at its
// threads at each turn. The rest of the C library is its own.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern "C" __attribute__((visibility("default"))) void rewinddir(DIR* folder) {
  static const auto real = reinterpret_cast<void (*)(DIR*)>(dlsym(RTLD_NEXT, "rewinddir"));
  static const char* const slow = std::getenv("VELTRO_TEST_SLOW");
  if (slow && access(slow, F_OK) == 0) std::this_thread::sleep_for(std::chrono::seconds(2));
  real(folder);
}
