/*
 * Plays the remote end of a connection on a plain IPv4 socket that is bound at construction. Over
 * TCP, Listen and then Accept must come before data can pass. Over UDP the peer socket is a
 * duplicate of the bound one, and Receive records the sender's address, to which Send then writes.
 */
#include "tests/support/loopback_peer.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace veltro::test {

LoopbackPeer::LoopbackPeer(int type, uint32_t ip)
    : listener_(socket(AF_INET, type, 0)), address_{.sin_family = AF_INET, .sin_addr = {htonl(ip)}} {
  socklen_t size = sizeof address_;
  EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address_), size), 0);
  // The port was bound as 0, so the kernel chose one, and port() knows it only from this reading
  // back.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &size);
  if (type == SOCK_DGRAM) peer_ = dup(listener_);
}

LoopbackPeer::~LoopbackPeer() {
  Hangup();
  close(listener_);
}

void LoopbackPeer::Listen(int backlog) { listen(listener_, backlog); }

void LoopbackPeer::Accept() {
  peer_ = TEMP_FAILURE_RETRY(accept(listener_, nullptr, nullptr));
  const int on = 1;
  setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The -1 left behind keeps a second call, as from the destructor after Reset, from closing a
// descriptor number that was reused since.
void LoopbackPeer::Hangup() { close(std::exchange(peer_, -1)); }

void LoopbackPeer::Reset() {
  // Lingering for zero seconds makes close drop the connection with a reset.
  const linger abort{.l_onoff = 1, .l_linger = 0};
  setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  Hangup();
}

void LoopbackPeer::Send(ByteSpan bytes) {
  sendto(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&client_), sizeof client_);
}

bool LoopbackPeer::AwaitData(kl::Milliseconds patience) {
  pollfd readable{.fd = peer_, .events = POLLIN};
  return TEMP_FAILURE_RETRY(poll(&readable, 1, static_cast<int>(patience.count()))) == 1;
}

CBIBuffer LoopbackPeer::Receive(kl::Milliseconds patience) {
  if (!AwaitData(patience)) return {};
  CBIBuffer bytes(1 << 16);
  socklen_t size = sizeof client_;
  const ssize_t length = recvfrom(peer_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&client_), &size);
  bytes.resize(std::max<ssize_t>(length, 0));
  return bytes;
}

}  // namespace veltro::test
