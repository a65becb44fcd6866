#include "tests/support/x_server.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "keel/text.h"
#include "os/x_display.h"

namespace veltro::test {

// The server picks a free display, and prints its number once it is ready.
XServer::XServer(int width, int height)
    : server_({"Xvfb", "-displayfd", "1", "-screen", "0", kl::Format("%dx%dx24", width, height), "-nolisten", "tcp",
               "-extension", "GLX"}) {
  if (const auto number = server_.AwaitLine("")) {
    setenv("DISPLAY", (":" + *number).c_str(), 1);
    display_ = std::make_unique<os::XDisplay>();
  }
  if (!display_ || !*display_) throw std::runtime_error("Xvfb did not start: " + server_.err());
}

XServer::~XServer() {
  Stop();
  unsetenv("DISPLAY");
}

uint32_t XServer::ShowWindow(const tagRECT& area, uint32_t colour) {
  const xcb_window_t window = xcb_generate_id(display_->get());
  xcb_create_window(display_->get(), XCB_COPY_FROM_PARENT, window, display_->screen().root, area.left, area.top,
                    area.right - area.left, area.bottom - area.top, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &colour);
  xcb_map_window(display_->get(), window);
  Sync();
  return window;
}

void XServer::SetResources(std::string_view resources) {
  xcb_change_property(display_->get(), XCB_PROP_MODE_REPLACE, display_->screen().root, XCB_ATOM_RESOURCE_MANAGER,
                      XCB_ATOM_STRING, 8, resources.size(), resources.data());
  Sync();
}

// Asked rather than killed, it takes its socket with it.
void XServer::Stop() {
  server_.Signal(SIGTERM);
  server_.Wait();
}

void XServer::Sync() { display_->Await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(display_->get())); }

}  // namespace veltro::test
