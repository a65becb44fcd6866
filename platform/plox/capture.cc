// Listening to other programs takes a sound server. Without one, there is nothing to capture.

#include "plox/source.h"

namespace veltro::plox {

std::unique_ptr<Source> CaptureProgram(const std::string& program_path, Outlet) {
  Log("No sound server to capture this program from: " + program_path);
  return nullptr;
}

std::unique_ptr<Source> CaptureSystem(Outlet) {
  Log("No sound server to capture the system's sound from");
  return nullptr;
}

bool CanCaptureSystem() { return false; }

}  // namespace veltro::plox
