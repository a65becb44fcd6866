#include "tests/support/x_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <utility>

#include "keel/text.h"
#include "os/x_display.h"

namespace veltro::test {

XServer::XServer(int width, int height) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  // The server picks a free display and prints its number once it is ready. It ends with its last client, so not even a
  // test that crashes leaves it behind.
  const std::string screen = kl::Format("%dx%dx24", width, height);
  const char* arguments[] = {"Xvfb",       "-displayfd", "1",   "-screen",    "0",   screen.c_str(),
                             "-terminate", "-nolisten",  "tcp", "-extension", "GLX", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnp(&process_, arguments[0], &actions, nullptr, const_cast<char**>(arguments), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);

  std::string name = ":";
  for (char digit; read(ends[0], &digit, 1) == 1 && digit != '\n';) name += digit;
  close(ends[0]);
  if (name != ":") {
    setenv("DISPLAY", name.c_str(), 1);
    display_ = std::make_unique<os::XDisplay>();
  }
  if (!display_ || !*display_) {
    Stop();
    throw std::runtime_error("Xvfb did not start");
  }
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

void XServer::Stop() {
  if (process_ == 0) return;
  kill(process_, SIGTERM);
  waitpid(std::exchange(process_, 0), nullptr, 0);
}

void XServer::Sync() { display_->Await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(display_->get())); }

}  // namespace veltro::test
