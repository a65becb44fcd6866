#pragma once

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "keel/task.h"
#include "service/room/fault.h"
#include "service/room/journal.h"
#include "service/room/listener.h"
#include "service/room/room_server.h"
#include "service/room/wire.h"

namespace veltro::service {

// Stands between the sockets and the rooms, and is where things go wrong on purpose: loss, delay and injected faults.
// Once made, only its task may use or destroy it; the journal is open to any thread.
class Gateway {
 public:
  // Never raised from inside a call to the gateway.
  struct Events {
    std::function<void(PeerId, const Request&, const Fault& reply_fault)> on_request;
    std::function<void(PeerId)> on_close;
  };

  Gateway(CKLTaskBase& task, uint32_t ip, const RoomServerOptions& options);

  void Start(Events events);

  void Send(PeerId peer, const Head& head, ByteSpan body) { Send(peer, head, body, TakeFault(head.command)); }
  void Send(PeerId peer, const Head& head, ByteSpan body, const Fault& fault);
  void SendRaw(PeerId peer, ByteSpan bytes);
  // Raises on_close soon after.
  void Close(PeerId peer);

  void Inject(uint16_t command, Fault fault, int times);
  void ClearFaults() { rules_.clear(); }
  void Release();
  void SetLoss(Loss loss) { loss_ = loss; }

  bool IsLossy(PeerId peer) const { return !IsTcp(peer) && (loss_.to_server > 0 || loss_.to_clients > 0); }
  uint16_t port() const { return listener_.port(); }
  size_t Unsent(PeerId peer) const { return listener_.Unsent(peer); }
  Journal& journal() { return journal_; }

  // Counted across sessions: a client that enters again on one connection remembers the sequences it has seen.
  uint32_t NextPushSequence() { return push_sequence_++; }

 private:
  struct Rule {
    uint16_t command = kAnyCommand;
    Fault fault;
    int times = 0;
  };

  Fault TakeFault(uint16_t command);
  bool Loses(PeerId peer, double share);
  void Receive(PeerId peer, const Request& request);
  // At once for no delay; never once the gateway is gone.
  void After(kl::Milliseconds delay, CScopeCall call);
  void Queue(kl::Milliseconds delay, CScopeCall call);

  CKLTaskBase& task_;
  const kl::Milliseconds delay_;
  const bool record_;
  Loss loss_;
  std::mt19937 random_;
  Listener listener_;
  Events events_;
  Journal journal_;
  uint32_t push_sequence_ = kFirstPushSequence;
  std::vector<Rule> rules_;
  std::vector<CScopeCall> held_;
  const std::shared_ptr<void> alive_ = std::make_shared<char>();
};

}  // namespace veltro::service
