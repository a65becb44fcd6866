#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "keel/clock.h"
#include "keel/pack.h"
#include "keel/ref_count.h"
#include "keel/sync.h"
#include "keel/weak_ref.h"

namespace veltro {

// Why a TCP channel closed: what its peer did, or what its socket said.
struct ChannelFault {
  static constexpr size_t kMaxHeadShown = 16;

  enum Cause { kClosedByPeer, kResetByPeer, kSocketFailed, kCannotBeFramed };
  Cause cause = kClosedByPeer;
  int error = 0;                   // kSocketFailed: the errno
  std::optional<uint64_t> length;  // kCannotBeFramed: the length that the packet's header announced, if any
  CBIBuffer head;                  // kCannotBeFramed: the packet's first bytes, at most kMaxHeadShown
};

// A channel's events. They come on the task that called Connect, never from inside a call to the channel.
class CBIIChannelSink : public CRefCountSafe {
 public:
  virtual void OnChannelConnect(bool success) = 0;
  // One whole packet, valid during the call.
  virtual void OnChannelRecv(ByteSpan packet) = 0;
  virtual void OnChannelSendTimeout(uint32_t send_id) = 0;
  // TCP only: the peer closed or reset the connection, the socket failed, or the stream could not be framed.
  virtual void OnChannelClose(const ChannelFault& fault) = 0;
  // UDP only, once a connection: the server's host answered that nothing receives on its port. The channel stays open,
  // since a server may come up there yet.
  virtual void OnChannelRefused() = 0;
};

template <class Host>
struct CBIIChannelSinkProxy final : CKLRefSink<CBIIChannelSink, Host> {
  void OnChannelConnect(bool success) override { this->Forward(&Host::OnChannelConnect, success); }
  void OnChannelRecv(ByteSpan packet) override { this->Forward(&Host::OnChannelRecv, packet); }
  void OnChannelSendTimeout(uint32_t send_id) override { this->Forward(&Host::OnChannelSendTimeout, send_id); }
  void OnChannelClose(const ChannelFault& fault) override { this->Forward(&Host::OnChannelClose, fault); }
  void OnChannelRefused() override { this->Forward(&Host::OnChannelRefused); }
};

// How a TCP stream is cut into packets.
struct PacketFraming {
  // This many bytes of a packet are gathered before packet_length is asked.
  size_t header_size = 0;
  // The packet's total length. No answer, or one below header_size or above kMaxPacketSize, closes the channel.
  std::optional<uint64_t> (*packet_length)(ByteSpan header) = nullptr;
};

namespace kl::internal {
class Connection;
}

// Whole packets to and from one server. Any thread; no call blocks or waits for an event, but Close. Closing or
// releasing the channel raises no event, and is allowed from inside one. Once Close returns, no event is running on
// another thread and none comes: it waits for one in flight on the channel's task, unless it is called there. So Close
// must not be called where that event may be waiting for the caller:
//  - under a lock that the sink takes;
//  - from inside an event of a channel on another task, whose own Close may come from this channel's events: closing
//    each other at once, each waits for the other;
//  - from a task that this channel's events wait for, as one that runs a call there and waits for it does; this holds
//    inside an event of another channel too.
// Channels whose events come on one task may close and release each other from their events, as the client's do.
class CBIIChannel final : public CRefCountSafe {
 public:
  static constexpr kl::Milliseconds kConnectTimeout = 5s;
  static constexpr size_t kMaxPacketSize = 16 << 20;
  // While this much waits behind a slow TCP peer, further packets are refused whole.
  static constexpr size_t kMaxBacklog = 1 << 20;

  // TCP with a framing, UDP without.
  explicit CBIIChannel(std::optional<PacketFraming> framing) : framing_(framing) {}
  ~CBIIChannel() override { Close(); }

  void SetSink(CScopePtr<CBIIChannelSink> sink) { sink_->Set(std::move(sink)); }

  // Starts afresh and reports the outcome once, through OnChannelConnect. False when not called on a task.
  bool Connect(uint32_t ip, uint16_t port);

  // Sends one packet, gathered from its pieces, once. False when not connected or when it had to be dropped.
  bool Send(std::initializer_list<ByteSpan> pieces);
  bool Send(ByteSpan packet) { return Send({packet}); }

  // Sends the packet `count` times in all, `interval` apart, until StopResend; one interval after the last it raises
  // OnChannelSendTimeout. Returns the send id, counted from 1, or 0 when not connected.
  uint32_t SendRepeatedly(CBIBuffer packet, uint32_t count, kl::Milliseconds interval);
  void StopResend(uint32_t send_id);

  void Close();

  // The socket's descriptor, or -1.
  int GetSocket() const;
  // Of a connect that failed: the errno of the socket that could not be had or connected, at once or by the peer's
  // answer, as a refusal; else 0, as after a connect that timed out.
  int GetConnectError() const;

 private:
  const std::optional<PacketFraming> framing_;
  const std::shared_ptr<kl::Guarded<CScopePtr<CBIIChannelSink>>> sink_ =
      std::make_shared<kl::Guarded<CScopePtr<CBIIChannelSink>>>();
  kl::Guarded<std::shared_ptr<kl::internal::Connection>> connection_;
  std::atomic<uint32_t> last_send_id_ = 0;
};

struct CBITCPChannel {
  static CScopePtr<CBIIChannel> CreateInstance(PacketFraming framing) { return MakeRef<CBIIChannel>(framing); }
};

// One datagram is one packet. The socket is connected, so only the server's datagrams arrive.
struct CBIUDPChannel {
  static CScopePtr<CBIIChannel> CreateInstance() { return MakeRef<CBIIChannel>(std::nullopt); }
};

}  // namespace veltro
