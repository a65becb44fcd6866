// bench-peer SERVICE_URL NAME [--stamp]: a member that sends its default microphone and camera until it is killed.

#include <iostream>

#include "bench/call/host.h"
#include "bench/call/stamp.h"

int main(int argc, char** argv) try {
  using namespace veltro::bench;
  if (argc < 3) return std::cerr << "usage: bench-peer SERVICE_URL NAME [--stamp]\n", 2;
  Host host(argv[1], argv[2]);
  host.Enter();
  std::cout << "microphone " << Clock::now().time_since_epoch().count() << std::endl;
  host.StartMicrophone();
  host.StartCamera(argc > 3 ? Stamp : Host::PictureHandler());
  for (;;) veltro::av::RunPendingCalls(-1);
} catch (const std::exception& error) {
  std::cerr << "bench-peer: " << error.what() << '\n';
  return 1;
}
