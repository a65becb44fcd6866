#include <atomic>
#include <csignal>
#include <cstdlib>

#include "call.h"
#include "options.h"

namespace {

std::atomic<int> g_signal = 0;

// A second one, of either kind, ends the program as usual.
void OnSignal(int signal) {
  g_signal = signal;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  // The sound server's client library writes its own complaints to stderr, as under low limits, and they would begin
  // with no member's name. Unless the user chose otherwise, it sends them to the system's log instead.
  setenv("PULSE_LOG_SYSLOG", "1", 0);
  // Under a limit on the size of files, as `ulimit -f` sets, a write past it would end the program with no word; so
  // it fails instead, and the recording that it stops is told with its cause.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::variant<Options, int> options = ParseOptions(argc, argv);
  if (const int* status = std::get_if<int>(&options)) return *status;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  return Call(*std::get_if<Options>(&options), g_signal).Run();
}
