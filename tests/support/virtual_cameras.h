#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/files.h"

namespace veltro::test {

// While it lives, the capture plug-in's cameras are those plugged in here, listed in the order of their names. It sets
// the environment, so make it before any thread that captures. Child processes see the same cameras.
class VirtualCameras {
 public:
  VirtualCameras() { setenv("VELTRO_CAMERAS", folder_.path().c_str(), 1); }
  ~VirtualCameras() { setenv("VELTRO_CAMERAS", "none", 1); }

  // A moving test pattern, at 30 frames a second and any size. Both answer the camera's id.
  std::string Plug(const std::string& name) { return Place(name + ".pattern", ""); }
  // A camera that plays these bytes as a Y4M file.
  std::string PlugY4m(const std::string& name, std::string_view content) { return Place(name + ".y4m", content); }

  void Unplug(const std::string& name) {
    for (const char* extension : {".pattern", ".y4m"}) std::filesystem::remove(folder_ / (name + extension));
  }

 private:
  std::string Place(const std::string& file, std::string_view content) {
    WriteFile(folder_ / "unfinished", content);
    std::filesystem::rename(folder_ / "unfinished", folder_ / file);
    return "virtual:" + (folder_ / file).string();
  }

  TempDir folder_;
};

}  // namespace veltro::test
