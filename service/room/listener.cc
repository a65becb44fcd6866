#include "service/room/listener.h"

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/write.hpp>
#include <map>

#include "service/room/wire.h"

namespace veltro::service {
namespace {

using asio::ip::tcp;
using asio::ip::udp;

using ReadBuffer = std::array<uint8_t, 64 << 10>;
constexpr size_t kMaxBacklog = 4 << 20;  // behind a slow TCP client; further packets are dropped whole
constexpr int kUdpBufferSize = 4 << 20;
constexpr int kBindAttempts = 32;

}  // namespace

struct Listener::Sockets : std::enable_shared_from_this<Sockets> {
  explicit Sockets(asio::io_context& io) : acceptor(io), datagrams(io) {}

  uint16_t Bind(uint32_t ip, uint16_t port);
  void Accept();
  void ReceiveDatagram();

  tcp::acceptor acceptor;
  udp::socket datagrams;
  udp::endpoint sender;
  ReadBuffer buffer;
  Events events;
  std::map<PeerId, std::shared_ptr<Connection>> connections;
  PeerId next_peer = kFirstTcpPeer;
};

class Listener::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Sockets& owner, PeerId peer, tcp::socket socket)
      : owner_(&owner), peer_(peer), socket_(std::move(socket)) {
    std::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
  }

  void Read() {
    socket_.async_read_some(asio::buffer(buffer_),
                            [this, self = shared_from_this()](std::error_code error, size_t size) {
                              received_.insert(received_.end(), buffer_.begin(), buffer_.begin() + size);
                              const bool healthy = !error && DeliverPackets();
                              if (!owner_) return;
                              if (healthy) return Read();
                              Sockets& owner = *owner_;
                              Abort();
                              owner.connections.erase(peer_);
                              owner.events.on_close(peer_);
                            });
  }

  void Send(ByteSpan packet) {
    if (queued_.size() > kMaxBacklog) return;
    queued_.insert(queued_.end(), packet.begin(), packet.end());
    if (writing_.empty()) Write();
  }

  size_t unsent() const { return writing_.size() + queued_.size(); }

  void Close() {
    owner_ = nullptr;
    if (writing_.empty()) Abort();
  }

  void Abort() {
    owner_ = nullptr;
    std::error_code ignored;
    socket_.close(ignored);
  }

 private:
  // False when the stream cannot be framed.
  bool DeliverPackets() {
    ByteSpan rest = received_;
    while (owner_ && rest.size() >= kLengthPrefixSize) {
      const auto length = PacketLength(rest);
      if (!length) return false;
      if (*length > rest.size()) break;
      owner_->events.on_packet(peer_, rest.first(*length));
      rest = rest.subspan(*length);
    }
    received_.erase(received_.begin(), received_.end() - rest.size());
    return true;
  }

  // A failure is left for Read to notice.
  void Write() {
    writing_.swap(queued_);
    asio::async_write(socket_, asio::buffer(writing_),
                      [this, self = shared_from_this()](std::error_code error, size_t) {
                        writing_.clear();
                        if (!error && !queued_.empty()) return Write();
                        if (!owner_) Abort();
                      });
  }

  Sockets* owner_;  // null once closed
  const PeerId peer_;
  tcp::socket socket_;
  ReadBuffer buffer_;
  CBIBuffer received_;
  CBIBuffer writing_;
  CBIBuffer queued_;
};

// A port that the system picks for TCP may be taken for UDP; then another is tried.
uint16_t Listener::Sockets::Bind(uint32_t ip, uint16_t port) {
  const asio::ip::address_v4 address(ip);
  try {
    datagrams.open(udp::v4());
    datagrams.non_blocking(true);
    datagrams.set_option(udp::socket::receive_buffer_size(kUdpBufferSize));
    for (int attempt = 1;; ++attempt) {
      acceptor = tcp::acceptor(acceptor.get_executor(), tcp::endpoint(address, port));
      const uint16_t bound = acceptor.local_endpoint().port();
      std::error_code error;
      datagrams.bind(udp::endpoint(address, bound), error);
      if (!error) return bound;
      if (port != 0 || attempt == kBindAttempts) throw std::system_error(error, "bind");
    }
  } catch (const std::system_error& error) {
    const std::string where = address.to_string() + (port == 0 ? "" : ":" + std::to_string(port));
    throw std::system_error(error.code(), "the room server cannot listen on " + where);
  }
}

void Listener::Sockets::Accept() {
  acceptor.async_accept([this, self = shared_from_this()](std::error_code error, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (!error) {
      const PeerId peer = next_peer++;
      (connections[peer] = std::make_shared<Connection>(*this, peer, std::move(socket)))->Read();
    }
    Accept();
  });
}

void Listener::Sockets::ReceiveDatagram() {
  datagrams.async_receive_from(
      asio::buffer(buffer), sender, [this, self = shared_from_this()](std::error_code error, size_t size) {
        if (!datagrams.is_open()) return;
        if (!error) {
          events.on_packet(PeerId{sender.address().to_v4().to_uint()} << 16 | sender.port(), {buffer.data(), size});
        }
        ReceiveDatagram();
      });
}

Listener::Listener(CKLTaskBase& task, uint32_t ip, uint16_t port)
    : sockets_(std::make_shared<Sockets>(task.io())), port_(sockets_->Bind(ip, port)) {}

Listener::~Listener() {
  std::error_code ignored;
  sockets_->acceptor.close(ignored);
  sockets_->datagrams.close(ignored);
  for (const auto& [peer, connection] : sockets_->connections) connection->Abort();
}

void Listener::Start(Events events) {
  sockets_->events = std::move(events);
  sockets_->Accept();
  sockets_->ReceiveDatagram();
}

void Listener::Send(PeerId peer, ByteSpan packet) {
  if (!IsTcp(peer)) {
    const udp::endpoint to(asio::ip::address_v4(static_cast<uint32_t>(peer >> 16)), static_cast<uint16_t>(peer));
    std::error_code ignored;
    sockets_->datagrams.send_to(asio::buffer(packet.data(), packet.size()), to, 0, ignored);
  } else if (const auto found = sockets_->connections.find(peer); found != sockets_->connections.end()) {
    found->second->Send(packet);
  }
}

size_t Listener::Unsent(PeerId peer) const {
  const auto found = sockets_->connections.find(peer);
  return found == sockets_->connections.end() ? 0 : found->second->unsent();
}

void Listener::Close(PeerId peer) {
  if (const auto node = sockets_->connections.extract(peer)) node.mapped()->Close();
}

}  // namespace veltro::service
