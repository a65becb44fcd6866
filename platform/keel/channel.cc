#include "keel/channel.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <map>
#include <optional>
#include <system_error>

#include "keel/task.h"

namespace veltro {
namespace kl::internal {

// One socket from its connect to its close. Handlers and alarms hold it weakly; a running one holds it for the call, so
// the descriptor is closed only when nobody can be using it. Events pass through a weak reference that Close detaches,
// so that none is running on another thread once Close has returned, and none starts after.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using SinkSlot = Guarded<CScopePtr<CBIIChannelSink>>;

  Connection(CScopePtr<CKLTaskBase> task, std::optional<PacketFraming> framing, std::shared_ptr<SinkSlot> sink)
      : task_(std::move(task)),
        framing_(framing),
        sink_(std::move(sink)),
        gate_(MakeRef<CRefObjectProxy<SinkSlot>>(sink_.get())) {}

  ~Connection() {
    task_->Cancel(connect_alarm_);
    for (const auto& [id, repeat] : repeats_) task_->Cancel(repeat.alarm);
  }

  void Connect(uint32_t ip, uint16_t port) {
    // A UDP socket is connected at once. Were it ever watched for writing, each datagram sent would wake the task.
    if (const bool open = Open(ip, port); !open || !framing_) {
      task_->PushTask(Weakly(&Connection::FinishConnect, open));
      return;
    }
    connect_alarm_ =
        task_->PushTaskAt(Clock::now() + CBIIChannel::kConnectTimeout, Weakly(&Connection::FinishConnect, false));
    Await(Socket::wait_write, &Connection::OnConnectAnswered);
  }

  bool Send(std::initializer_list<ByteSpan> pieces) {
    if (state_ != kConnected) return false;
    return framing_ ? SendOnStream(pieces) : SendDatagram(pieces);
  }

  bool SendRepeatedly(uint32_t id, CBIBuffer packet, uint32_t count, Milliseconds interval) {
    if (state_ != kConnected) return false;
    std::lock_guard lock(repeats_mutex_);
    Repeat& repeat = repeats_[id] = {std::move(packet), std::max(count, 1u), interval, {.due = Clock::now()}};
    SendAgain(id, repeat);
    return true;
  }

  void StopResend(uint32_t id) {
    std::lock_guard lock(repeats_mutex_);
    if (const auto repeat = repeats_.extract(id)) task_->Cancel(repeat.mapped().alarm);
  }

  // Waits for an event that is being raised on another thread.
  void Close() {
    Shut();
    gate_->SetHost(nullptr);
  }

  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  using Socket = asio::posix::stream_descriptor;
  enum State { kConnecting, kConnected, kClosed };

  struct Repeat {
    CBIBuffer packet;
    uint32_t sends_left = 0;
    Milliseconds interval{};
    CKLTaskBase::Alarm alarm;
  };

  static constexpr size_t kReadSize = 64 << 10;  // holds any datagram
  static constexpr size_t kMaxPieces = 8;
  // So many datagrams at most are read in one turn, so that a flood cannot hold back the task's calls.
  static constexpr size_t kMaxDatagramsPerTurn = 64;

  static bool WouldBlock() { return errno == EAGAIN || errno == EINTR; }

  template <class... Args>
  CScopeCall Weakly(void (Connection::*method)(Args...), Args... args) {
    return [weak = weak_from_this(), method, args...] {
      if (const auto self = weak.lock()) (*self.*method)(args...);
    };
  }

  void Await(Socket::wait_type readiness, void (Connection::*method)()) {
    std::lock_guard lock(socket_mutex_);
    socket_->async_wait(readiness, [weak = weak_from_this(), method](const std::error_code&) {
      if (const auto self = weak.lock()) (*self.*method)();
    });
  }

  template <class... Params, class... Args>
  void Raise(void (CBIIChannelSink::*event)(Params...), const Args&... args) {
    const auto slot = gate_->GetHost();
    if (!slot) return;
    if (const auto sink = slot->Get()) (*sink.*event)(args...);
  }

  // False when it was closed before.
  bool Shut() {
    if (state_.exchange(kClosed) == kClosed) return false;
    shutdown(fd_, SHUT_RDWR);
    return true;
  }

  // The task's poller, which the first socket on a task makes, takes descriptors of its own.
  bool Open(uint32_t ip, uint16_t port) {
    try {
      socket_.emplace(task_->io());
    } catch (const std::system_error& failure) {
      error_ = failure.code().value();
      return false;
    }
    const int fd = socket(AF_INET, (framing_ ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return error_ = errno, false;
    if (const int on = 1; framing_) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const sockaddr_in server{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(ip)}};
    std::error_code error;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS) {
      error_ = errno;
    } else if (socket_->assign(fd, error)) {
      error_ = error.value();
    } else {
      fd_ = fd;
      return true;
    }
    close(fd);
    return false;
  }

  // A refusal, or any other error of the connect, is kept for GetConnectError: reading it clears it from the socket.
  void OnConnectAnswered() {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (state_ == kConnecting) error_ = error;
    FinishConnect(error == 0);
  }

  void FinishConnect(bool success) {
    State expected = kConnecting;
    if (!state_.compare_exchange_strong(expected, success ? kConnected : kClosed)) return;
    task_->Cancel(connect_alarm_);
    success ? ReadNext() : void(shutdown(fd_, SHUT_RDWR));
    Raise(&CBIIChannelSink::OnChannelConnect, success);
  }

  // A read, rather than a wait for readiness: it is tried at once, and when nothing is there it waits for the socket's
  // next edge as it stands. A bare wait re-arms the poller's registration, which costs a call and a second wake-up of
  // the task for every packet.
  void ReadNext() {
    if (input_size_ == input_.size()) input_.resize(2 * input_.size());  // a stream's bytes, never a datagram's
    const asio::mutable_buffer space(&input_[input_size_], input_.size() - input_size_);
    std::lock_guard lock(socket_mutex_);
    socket_->async_read_some(space, [weak = weak_from_this()](const std::error_code& error, size_t size) {
      if (const auto self = weak.lock()) self->OnRead(error, size);
    });
  }

  void OnRead(const std::error_code& error, size_t size) {
    if (state_ != kConnected || error == asio::error::operation_aborted) return;
    if (framing_) {
      if (error || size == 0) return Fail(StreamFault(error));
      TakePackets(size);
    } else {
      // Errors echo earlier sends. The resend schedule decides when a server counts as gone.
      if (error == asio::error::connection_refused) ReportRefused();
      if (!error && size > 0) Raise(&CBIIChannelSink::OnChannelRecv, ByteSpan(input_).first(size));
      TakeWaitingDatagrams();
    }
    if (state_ == kConnected) ReadNext();
  }

  // Asio consults the poller once for every completion it runs. The datagrams of a burst that wait already are
  // therefore read here, in one turn of the task: a wake costs the poller's wait, a read for each datagram and two that
  // find the socket empty, this loop's and the next read's, one more than a bare reader. A wait for readiness in place
  // of the next read would not save it: Asio re-arms the poller's registration for each wait, at the same cost.
  void TakeWaitingDatagrams() {
    for (size_t taken = 0; taken < kMaxDatagramsPerTurn && state_ == kConnected; ++taken) {
      const ssize_t size = recv(fd_, input_.data(), input_.size(), MSG_DONTWAIT);
      if (size < 0 && WouldBlock()) return;
      if (size < 0 && errno == ECONNREFUSED) ReportRefused();
      if (size > 0) Raise(&CBIIChannelSink::OnChannelRecv, ByteSpan(input_).first(size));
    }
  }

  // The buffer grows with the bytes that have arrived, not with the length they announce.
  void TakePackets(size_t arrived) {
    ByteSpan rest = ByteSpan(input_).first(input_size_ + arrived);
    while (state_ == kConnected && rest.size() >= framing_->header_size) {
      const std::optional<uint64_t> length = framing_->packet_length(rest);
      if (!length || *length < framing_->header_size || *length > CBIIChannel::kMaxPacketSize) {
        const ByteSpan head = rest.first(std::min(rest.size(), ChannelFault::kMaxHeadShown));
        return Fail({.cause = ChannelFault::kCannotBeFramed, .length = length, .head = {head.begin(), head.end()}});
      }
      if (*length > rest.size()) break;
      Raise(&CBIIChannelSink::OnChannelRecv, rest.first(*length));
      rest = rest.subspan(*length);
    }
    if (rest.data() != input_.data()) std::copy(rest.begin(), rest.end(), input_.begin());
    input_size_ = rest.size();
  }

  static ChannelFault StreamFault(const std::error_code& error) {
    if (!error || error == asio::error::eof) return {.cause = ChannelFault::kClosedByPeer};
    if (error == asio::error::connection_reset) return {.cause = ChannelFault::kResetByPeer};
    return {.cause = ChannelFault::kSocketFailed, .error = error.value()};
  }

  void Fail(const ChannelFault& fault) {
    if (Shut()) Raise(&CBIIChannelSink::OnChannelClose, fault);
  }

  // On the task. The first refusal of a connection is raised, the later ones only echo it.
  void ReportRefused() {
    if (!refused_.exchange(true)) RaiseRefused();
  }

  void RaiseRefused() {
    if (state_ == kConnected) Raise(&CBIIChannelSink::OnChannelRefused);
  }

  ssize_t Write(std::initializer_list<ByteSpan> pieces) {
    if (pieces.size() == 1) return send(fd_, pieces.begin()->data(), pieces.begin()->size(), MSG_NOSIGNAL);
    if (pieces.size() > kMaxPieces) return errno = EMSGSIZE, -1;
    iovec vectors[kMaxPieces];
    msghdr message{.msg_iov = vectors};
    for (ByteSpan piece : pieces) vectors[message.msg_iovlen++] = {const_cast<uint8_t*>(piece.data()), piece.size()};
    return sendmsg(fd_, &message, MSG_NOSIGNAL);
  }

  bool SendDatagram(std::initializer_list<ByteSpan> pieces) {
    // A refusal belongs to an earlier datagram, and reporting it used up this call. Any thread may send, and events
    // come on the task.
    if (Write(pieces) >= 0) return true;
    if (errno != ECONNREFUSED) return false;
    if (!refused_.exchange(true)) task_->PushTask(Weakly(&Connection::RaiseRefused));
    return Write(pieces) >= 0;
  }

  // A broken socket is left to the reading side to report.
  bool SendOnStream(std::initializer_list<ByteSpan> pieces) {
    std::lock_guard lock(backlog_mutex_);
    if (backlog_.size() >= CBIIChannel::kMaxBacklog) return false;
    const bool was_idle = backlog_.empty();
    const ssize_t result = was_idle ? Write(pieces) : 0;
    if (result < 0 && !WouldBlock()) return false;

    size_t written = std::max<ssize_t>(result, 0);
    for (ByteSpan piece : pieces) {
      const size_t done = std::min(written, piece.size());
      backlog_.insert(backlog_.end(), piece.begin() + done, piece.end());
      written -= done;
    }
    if (was_idle && !backlog_.empty()) Await(Socket::wait_write, &Connection::OnWritable);
    return true;
  }

  void OnWritable() {
    std::lock_guard lock(backlog_mutex_);
    const ssize_t written = Write({backlog_});
    if (written < 0 && !WouldBlock()) return;
    backlog_.erase(backlog_.begin(), backlog_.begin() + std::max<ssize_t>(written, 0));
    if (!backlog_.empty()) Await(Socket::wait_write, &Connection::OnWritable);
  }

  void SendAgain(uint32_t id, Repeat& repeat) {
    --repeat.sends_left;
    repeat.alarm = task_->PushTaskAt(repeat.alarm.due + repeat.interval, Weakly(&Connection::OnRepeatDue, id));
    Send({repeat.packet});
  }

  void OnRepeatDue(uint32_t id) {
    {
      std::lock_guard lock(repeats_mutex_);
      const auto found = repeats_.find(id);
      if (found == repeats_.end() || state_ != kConnected) return;
      if (found->second.sends_left > 0) return SendAgain(id, found->second);
      repeats_.erase(found);
    }
    Raise(&CBIIChannelSink::OnChannelSendTimeout, id);
  }

  const CScopePtr<CKLTaskBase> task_;
  const std::optional<PacketFraming> framing_;
  const std::shared_ptr<SinkSlot> sink_;
  const WeakRef<SinkSlot> gate_;  // to sink_
  std::atomic<State> state_ = kConnecting;
  std::atomic<bool> refused_ = false;
  int fd_ = -1;  // set before the connection is shared
  // Of an Open that failed, set before the connection is shared, or of the connect's answer, set on the task.
  std::atomic<int> error_ = 0;

  // The task's own.
  CKLTaskBase::Alarm connect_alarm_;
  CBIBuffer input_ = CBIBuffer(kReadSize);
  size_t input_size_ = 0;

  // Each lock guards the member below it; they are taken in this order.
  std::mutex repeats_mutex_;
  std::map<uint32_t, Repeat> repeats_;
  std::mutex backlog_mutex_;
  CBIBuffer backlog_;
  std::mutex socket_mutex_;
  std::optional<Socket> socket_;  // made by Open, and present once it succeeded
};

}  // namespace kl::internal

bool CBIIChannel::Connect(uint32_t ip, uint16_t port) {
  CScopePtr<CKLTaskBase> task = CKLTaskBase::Current();
  if (!task) return false;
  auto connection = std::make_shared<kl::internal::Connection>(std::move(task), framing_, sink_);
  connection->Connect(ip, port);
  if (const auto previous = connection_.Exchange(std::move(connection))) previous->Close();
  return true;
}

bool CBIIChannel::Send(std::initializer_list<ByteSpan> pieces) {
  const auto connection = connection_.Get();
  return connection && connection->Send(pieces);
}

uint32_t CBIIChannel::SendRepeatedly(CBIBuffer packet, uint32_t count, kl::Milliseconds interval) {
  const auto connection = connection_.Get();
  if (!connection) return 0;
  uint32_t id = 0;
  while (id == 0) id = ++last_send_id_;
  return connection->SendRepeatedly(id, std::move(packet), count, interval) ? id : 0;
}

void CBIIChannel::StopResend(uint32_t send_id) {
  if (const auto connection = connection_.Get()) connection->StopResend(send_id);
}

void CBIIChannel::Close() {
  if (const auto connection = connection_.Exchange(nullptr)) connection->Close();
}

int CBIIChannel::GetSocket() const {
  const auto connection = connection_.Get();
  return connection ? connection->fd() : -1;
}

int CBIIChannel::GetConnectError() const {
  const auto connection = connection_.Get();
  return connection ? connection->error() : 0;
}

}  // namespace veltro
