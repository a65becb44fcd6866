#pragma once

#include <map>
#include <memory>

#include "service/room/gateway.h"
#include "service/room/room.h"
#include "service/room/session.h"

namespace veltro::service {

// Keeps one server's sessions and carries out what their clients ask. Every command is safe to repeat, which is how a
// resent request gets the same answer. The server's thread only.
class Dispatcher {
 public:
  Dispatcher(Gateway& gateway, Rooms& rooms, const RoomServerOptions& options);
  Dispatcher(const Dispatcher&) = delete;
  ~Dispatcher();

  void OnRequest(PeerId peer, const Request& request, const Fault& reply_fault);
  // Ends the peer's session, if it has one.
  void Drop(PeerId peer);
  // Repeats pushes and drops the silent.
  void Tick(kl::TimePoint now);

  Session* FindByUin(uint64_t uin);
  void ChangeKey(ByteSpan key) { new_key_ = ToBuffer(key); }

 private:
  struct Exchange {
    PeerId peer;
    const Request& request;
    const Fault& fault;
  };

  struct Stay {
    std::unique_ptr<Session> session;
    bool room_existed = false;
  };

  Session* FindSender(const Exchange& exchange);
  Room& RoomOf(const Session& session) { return rooms_.by_id.at(session.room_id()); }

  void Enter(const Exchange& exchange);
  void ServeMember(const Exchange& exchange, Session& session);
  void ServeStranger(const Exchange& exchange);
  void ChangeState(const Exchange& exchange, Session& session);

  void Reply(const Exchange& exchange, ByteSpan body, int32_t result = 0);
  void Refuse(const Exchange& exchange, int32_t result);

  Gateway& gateway_;
  Rooms& rooms_;
  const kl::Milliseconds silence_limit_;
  const bool datagram_layer_;
  std::map<PeerId, Stay> stays_;
  CBIBuffer new_key_;
};

}  // namespace veltro::service
