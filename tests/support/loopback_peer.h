#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "keel/net.h"
#include "keel/pack.h"
#include "tests/support/wait.h"

namespace veltro::test {

// The far end of a channel: a plain socket on a free loopback port. Over UDP it sends to whoever it heard from last.
class LoopbackPeer {
 public:
  // SOCK_STREAM or SOCK_DGRAM.
  explicit LoopbackPeer(int type, uint32_t ip = kLoopbackIp);
  LoopbackPeer(const LoopbackPeer&) = delete;
  ~LoopbackPeer();

  uint32_t ip() const { return ntohl(address_.sin_addr.s_addr); }
  uint16_t port() const { return ntohs(address_.sin_port); }
  void Listen(int backlog = 1);
  void Accept();
  void Hangup();
  // Over TCP, ends the connection with a reset rather than a close.
  void Reset();

  void Send(ByteSpan bytes);
  // False when nothing comes in time. What came is left for Receive.
  bool AwaitData(kl::Milliseconds patience = kPatience);
  // Empty when nothing comes in time.
  CBIBuffer Receive(kl::Milliseconds patience = kPatience);

 private:
  const int listener_;
  int peer_ = -1;
  sockaddr_in address_;
  sockaddr_in client_{};
};

}  // namespace veltro::test
