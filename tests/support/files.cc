/*
 * Gives tests temporary folders, whole-file reading and writing, and named pipes. Making a folder
 * or a pipe throws std::system_error on failure, while reading and writing report nothing. A call
 * that may hang on a pipe runs on a thread of its own, which is joined before the answer is given.
 */
#include "tests/support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>
#include <thread>

#include "tests/support/wait.h"

namespace veltro::test {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a string it can write to.
  std::string name = std::filesystem::temp_directory_path() / "veltro-test-XXXXXX";
  if (!mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), name);
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ostringstream content;
  // A missing or empty file inserts no characters, which leaves the result empty.
  content << std::ifstream(file, std::ios::binary).rdbuf();
  return content.str();
}

void WriteFile(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary) << content;
}

void MakeNamedPipe(const std::filesystem::path& file) {
  if (mkfifo(file.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), file);
}

bool EndsWithoutWaitingFor(const std::filesystem::path& pipe, const std::function<void()>& call) {
  std::signal(SIGPIPE, SIG_IGN);  // a writer that is let go writes to nobody
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::thread caller([&] {
    call();
    ended.set_value();
  });
  // Settled before any help is given, so a call that ends only because the loop below opened the
  // pipe still counts as late.
  const bool in_time = end.wait_for(kPatience) == std::future_status::ready;
  while (end.wait_for(10ms) != std::future_status::ready) {
    // Both ends at once, which a pipe allows without waiting: a reader then reads the end of the file.
    const int both = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (both >= 0) close(both);
  }
  caller.join();
  return in_time;
}

}  // namespace veltro::test
