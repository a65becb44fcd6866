#include "os/x_display.h"

#include <poll.h>
#include <xcb/xcbext.h>

namespace veltro::os {
namespace {

constexpr int kReplyTimeoutMs = 5000;

}  // namespace

XDisplay::XDisplay() {
  int number = 0;
  connection_ = xcb_connect(nullptr, &number);
  if (xcb_connection_has_error(connection_)) return;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (; screens.rem > 0 && number > 0; --number) xcb_screen_next(&screens);
  if (screens.rem > 0) screen_ = screens.data;
}

void* XDisplay::AwaitReply(unsigned sequence) {
  xcb_flush(connection_);
  while (*this) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection_, sequence, &reply, &error)) {
      std::free(error);
      return reply;
    }
    pollfd input{.fd = xcb_get_file_descriptor(connection_), .events = POLLIN};
    if (poll(&input, 1, kReplyTimeoutMs) == 0) screen_ = nullptr;
  }
  return nullptr;
}

}  // namespace veltro::os
