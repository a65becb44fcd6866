#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "keel/pack.h"
#include "keel/task.h"

namespace veltro::service {

// A TCP connection, or the address and port that datagrams come from.
using PeerId = uint64_t;
inline constexpr PeerId kFirstTcpPeer = PeerId{1} << 48;
constexpr bool IsTcp(PeerId peer) { return peer >= kFirstTcpPeer; }

// Whole packets to and from clients, over TCP and UDP on one port. Once made, only its task may use or destroy it.
class Listener {
 public:
  // Never raised from inside a call to the listener.
  struct Events {
    std::function<void(PeerId, ByteSpan packet)> on_packet;
    std::function<void(PeerId)> on_close;
  };

  // Throws std::system_error when the address cannot be bound.
  Listener(CKLTaskBase& task, uint32_t ip, uint16_t port);
  ~Listener();

  uint16_t port() const { return port_; }

  void Start(Events events);
  void Send(PeerId peer, ByteSpan packet);
  // Bytes that wait to be written on a TCP connection.
  size_t Unsent(PeerId peer) const;
  // Closes a connection behind what was sent on it, and raises no further event for it.
  void Close(PeerId peer);

 private:
  class Connection;
  struct Sockets;

  const std::shared_ptr<Sockets> sockets_;  // shared with the pending socket handlers
  const uint16_t port_;
};

}  // namespace veltro::service
