// A process that logs, for the tests of a log that processes share. Usage:
//   logging_program FOLDER NAME LINES MEETING WRITERS
// Switches the log on in FOLDER as a context does, leaves a file NAME in MEETING and waits until WRITERS files are
// there, so that the writers write at the same time; then logs LINES trace lines "NAME n x...", whose lengths vary with
// n, and ends the log.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "base/log.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string name = argv[2];
  const int lines = std::atoi(argv[3]);
  const fs::path meeting = argv[4];
  const auto writers = static_cast<std::ptrdiff_t>(std::atoi(argv[5]));

  veltro::EnableLog(argv[1]);
  std::ofstream(meeting / name).put('\n');
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::distance(fs::directory_iterator(meeting), fs::directory_iterator()) < writers) {
    if (std::chrono::steady_clock::now() > given_up) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int n = 0; n < lines; ++n) ZOR_LOG("%s %d %s", name.c_str(), n, std::string(n * 37 % 700, 'x').c_str());
  return 0;
}
