// Loaded before the sound file library, as by LD_PRELOAD: while the file that VELTRO_TEST_HOLD names is there, sound to
// be written to a file waits, and once it is gone the sound comes half a second later, as a speaker that has been held
// up may be slow to go on. The rest of the library is its own.
#include <dlfcn.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern "C" __attribute__((visibility("default"))) sf_count_t sf_write_short(SNDFILE* sound, const short* data,
                                                                            sf_count_t items) {
  static const auto real =
      reinterpret_cast<sf_count_t (*)(SNDFILE*, const short*, sf_count_t)>(dlsym(RTLD_NEXT, "sf_write_short"));
  static const char* const hold = std::getenv("VELTRO_TEST_HOLD");
  bool is_held = false;
  for (; hold && access(hold, F_OK) == 0; is_held = true) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (is_held) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return real(sound, data, items);
}
