/*
 * Serves loopback connections one at a time on a thread of its own: it waits for the client's
 * first bytes, sends the reply that is set by then, and ends the connection as that reply asks.
 * The refusing port only holds a bound socket. Both get their port from BindToLoopback.
 */
#include "tests/support/raw_service.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/wait.h"

namespace veltro::test {
namespace {

// A hang-up or an error counts as readable too, so a recv that follows returns at once.
bool Readable(int socket, int patience_ms) {
  pollfd readable{.fd = socket, .events = POLLIN};
  return TEMP_FAILURE_RETRY(poll(&readable, 1, patience_ms)) == 1;
}

// Until the peer's side has taken every byte sent, or patience runs out.
void AwaitDelivery(int socket) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (int unacknowledged = 1; ioctl(socket, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0;) {
    if (std::chrono::steady_clock::now() > deadline) return ADD_FAILURE() << unacknowledged << " bytes undelivered";
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

uint16_t BindToLoopback(int socket) {
  // The port is left at 0, for which the kernel picks a free one; getsockname then reads it back.
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address;
  EXPECT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), size), 0);
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

RawService::RawService() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(BindToLoopback(listener_)) {
  EXPECT_EQ(listen(listener_, 4), 0);
  thread_ = kl::Thread("raw service", [this] { Serve(); });
}

RawService::~RawService() {
  stopping_ = true;
  // Joined before the close, so that Serve does not use a closed descriptor; when idle it sees the
  // flag within about 50 ms.
  thread_.Join();
  close(listener_);
}

void RawService::Serve() {
  while (!stopping_) {
    if (!Readable(listener_, 50)) continue;
    const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    char buffer[4096];
    if (Readable(peer, kPatience.count())) (void)recv(peer, buffer, sizeof buffer, 0);
    const auto [reply, ending] = reply_.Get();
    (void)send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
    if (ending == Ending::kReset) {
      AwaitDelivery(peer);
      // With a linger time of zero, close drops unsent bytes and sends a reset, hence the wait
      // before it.
      const linger abort{.l_onoff = 1, .l_linger = 0};
      setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
      // Ends the reply but goes on reading, since a close with unread bytes would send a reset.
      shutdown(peer, SHUT_WR);
      while (Readable(peer, kPatience.count()) && recv(peer, buffer, sizeof buffer, 0) > 0) {
      }
    }
    close(peer);
  }
}

RefusingPort::RefusingPort()
    : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      url_("http://127.0.0.1:" + std::to_string(BindToLoopback(socket_))) {}

RefusingPort::~RefusingPort() { close(socket_); }

}  // namespace veltro::test
