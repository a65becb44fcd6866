#pragma once

#include <veltro/av/camera.h>

#include <memory>
#include <string_view>

#include "tests/support/child_process.h"

namespace veltro::os {
class XDisplay;
}

namespace veltro::test {

// A private Xvfb with a black screen, which DISPLAY names while it lives. Make it before any thread that captures.
// Throws when it cannot be started.
class XServer {
 public:
  XServer(int width, int height);
  XServer(const XServer&) = delete;
  ~XServer();

  // Shows a window of one colour, 0xRRGGBB, and answers its id. It is on the screen when this returns.
  uint32_t ShowWindow(const tagRECT& area, uint32_t colour);
  void SetResources(std::string_view resources);
  // Ends the server under its clients.
  void Stop();

 private:
  void Sync();

  ChildProcess server_;
  std::unique_ptr<os::XDisplay> display_;
};

}  // namespace veltro::test
