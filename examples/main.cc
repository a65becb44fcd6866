#include <atomic>
#include <csignal>
#include <cstdlib>

#include "call.h"
#include "options.h"

namespace {

std::atomic<bool> g_interrupted = false;

// A second one ends the program as usual.
void OnInterrupt(int signal) {
  g_interrupted = true;
  std::signal(signal, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  const std::variant<Options, int> options = ParseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&options)) return *status;

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  return Call(*std::get_if<Options>(&options), g_interrupted).Run();
}
