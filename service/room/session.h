#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "keel/clock.h"
#include "service/room/gateway.h"
#include "service/room/media_source.h"
#include "service/room/views.h"

namespace veltro::service {

// A member's stay in a room through one connection; during a redirect it has two. The server's thread only.
class Session {
 public:
  Session(Gateway& gateway, PeerId peer, uint64_t id, uint32_t room_id, const Request& entry, bool datagram_layer);

  PeerId peer() const { return peer_; }
  uint64_t id() const { return id_; }
  uint64_t uin() const { return uin_; }
  uint32_t room_id() const { return room_id_; }

  // A client drops pushes until it has dealt with the reply to its entry; its next packet shows that it has.
  bool greeted() const { return greeted_; }
  void Greet();

  // Sends a push once, and returns its sequence.
  uint32_t Push(uint16_t command, ByteSpan body);
  // Sends a push if the member is greeted, and on a lossy link repeats it until it is answered.
  void Announce(uint16_t command, ByteSpan body);
  void OnAnswer(const Request& answer);
  void RepeatUnanswered(kl::TimePoint now);

  void Deliver(const MediaBlock& block);
  void Resend(const MediaBlock& block);
  // Counts a media packet of the member's, and acknowledges it if it is one of the datagram layer.
  void OnMedia(const Request& packet);
  // In 1/10000, since the last call.
  uint16_t TakeUplinkLoss();

  Views views;
  bool gets_own_media = false;
  kl::TimePoint last_heard = kl::Clock::now();

 private:
  enum class DatagramLayer { kOff, kOffered, kOn };

  struct Unanswered {
    uint16_t command = 0;
    CBIBuffer body;
    std::vector<uint32_t> sequences;  // a fresh one for each try: a client does not answer a duplicate
    kl::TimePoint sent;
  };

  struct Uplink {
    uint32_t first = 0;
    uint32_t expected = 0;
    uint32_t received = 0;
  };

  void AnnounceQuality() { Announce(quality_command_, quality_); }
  void SendMedia(Framing framing, uint16_t command, const MediaBlock& block);
  void Acknowledge(const Request& packet);

  Gateway& gateway_;
  const PeerId peer_;
  const uint64_t id_;
  const uint64_t uin_;
  const uint32_t room_id_;
  const uint16_t quality_command_;
  const CBIBuffer quality_;
  DatagramLayer datagram_layer_;
  bool greeted_ = false;
  uint32_t media_sequence_ = 0;
  uint64_t datagrams_delivered_ = 0;
  std::vector<Unanswered> unanswered_;
  std::deque<uint32_t> acknowledged_;
  Uplink uplink_;
};

}  // namespace veltro::service
