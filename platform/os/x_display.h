#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace veltro::os {

// A connection of our own to the X display that the environment names. It is XCB's, which unlike Xlib has no
// process-wide error handler and never ends the process. One thread at a time.
class XDisplay {
 public:
  struct Free {
    void operator()(void* block) const { std::free(block); }
  };
  template <class T>
  using Reply = std::unique_ptr<T, Free>;

  XDisplay();
  XDisplay(const XDisplay&) = delete;
  ~XDisplay() { xcb_disconnect(connection_); }

  // False without a display, and once the server has gone or has left a request unanswered for seconds.
  explicit operator bool() const { return screen_ && !xcb_connection_has_error(connection_); }
  xcb_connection_t* get() const { return connection_; }
  const xcb_screen_t& screen() const { return *screen_; }

  // Empty when the request failed or the display was lost.
  template <class T, class Cookie>
  Reply<T> Await(Cookie cookie) {
    return Reply<T>(static_cast<T*>(AwaitReply(cookie.sequence)));
  }

 private:
  void* AwaitReply(unsigned sequence);

  xcb_connection_t* connection_;
  const xcb_screen_t* screen_ = nullptr;
};

}  // namespace veltro::os
