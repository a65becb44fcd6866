#include "service/room/session.h"

#include <algorithm>

#include "service/room/quality.h"

namespace veltro::service {
namespace {

constexpr kl::Milliseconds kRepeatInterval = 400ms;
constexpr size_t kMaxTries = 15;
constexpr size_t kAcksPerPacket = 8;  // each acknowledgement repeats the last few, in case those were lost
constexpr uint16_t kKeepResending = 1;

// The client makes its receiver at the first block that reaches it, and only one that exists takes parameters. After so
// many blocks it has one, whatever the loss.
constexpr uint64_t kBlocksBeforeReceiver = 16;

}  // namespace

Session::Session(Gateway& gateway, PeerId peer, uint64_t id, uint32_t room_id, const Request& entry,
                 bool datagram_layer)
    : gateway_(gateway),
      peer_(peer),
      id_(id),
      uin_(entry.uin),
      room_id_(room_id),
      quality_command_(entry.framing == Framing::kProtobuf ? cmd::kPbQualityPush : cmd::kQualityPush),
      quality_(QualitySettings(entry, datagram_layer)),
      datagram_layer_(datagram_layer ? DatagramLayer::kOffered : DatagramLayer::kOff) {}

void Session::Greet() {
  greeted_ = true;
  AnnounceQuality();
}

uint32_t Session::Push(uint16_t command, ByteSpan body) {
  const bool protobuf = command == cmd::kPbQualityPush || command == cmd::kPbPrivilegePush;
  const Head head{protobuf ? Framing::kProtobuf : Framing::kPush, command, gateway_.NextPushSequence(), uin_, room_id_};
  gateway_.Send(peer_, head, body);
  return head.sequence;
}

void Session::Announce(uint16_t command, ByteSpan body) {
  if (!greeted_) return;
  // Member changes add up; any other push states all there is to know, and a repeated older one would undo it.
  if (command != cmd::kMembersPush) {
    std::erase_if(unanswered_, [command](const Unanswered& push) { return push.command == command; });
  }
  const uint32_t sequence = Push(command, body);
  if (gateway_.IsLossy(peer_)) unanswered_.push_back({command, ToBuffer(body), {sequence}, kl::Clock::now()});
}

void Session::OnAnswer(const Request& answer) {
  std::erase_if(unanswered_,
                [&](const Unanswered& push) { return std::ranges::count(push.sequences, answer.sequence); });
  if (answer.command == quality_command_ + 1 && datagram_layer_ == DatagramLayer::kOffered) {
    datagram_layer_ = DatagramLayer::kOn;
    AnnounceQuality();  // the first push switches the client's layer on, and the second makes its sender
  }
}

void Session::RepeatUnanswered(kl::TimePoint now) {
  for (Unanswered& push : unanswered_) {
    if (now - push.sent < kRepeatInterval) continue;
    push.sent = now;
    push.sequences.push_back(Push(push.command, push.body));
  }
  std::erase_if(unanswered_, [](const Unanswered& push) { return push.sequences.size() >= kMaxTries; });
}

void Session::Deliver(const MediaBlock& block) {
  if (datagram_layer_ != DatagramLayer::kOn) return SendMedia(Framing::kStream, cmd::kMediaDown, block);
  SendMedia(Framing::kWideDatagram, cmd::kDataDown + cmd::kWide, block);
  if (++datagrams_delivered_ == kBlocksBeforeReceiver) AnnounceQuality();
}

void Session::Resend(const MediaBlock& block) {
  SendMedia(Framing::kWideDatagram, cmd::kDataResent + cmd::kWide, block);
}

void Session::SendMedia(Framing framing, uint16_t command, const MediaBlock& block) {
  gateway_.Send(peer_,
                {.framing = framing,
                 .command = command,
                 .sequence = ++media_sequence_,
                 .uin = block.uin,
                 .room_id = room_id_,
                 .room_value = kRoomValue,
                 .timestamp = block.timestamp,
                 .kind = block.kind,
                 .packet_sequence = block.sequence},
                block.bytes);
}

void Session::OnMedia(const Request& packet) {
  if (uplink_.received == 0) uplink_.first = packet.sequence;
  if (const auto ahead = static_cast<int32_t>(packet.sequence - uplink_.first); ahead >= 0) {
    uplink_.expected = std::max(uplink_.expected, static_cast<uint32_t>(ahead) + 1);
    ++uplink_.received;
  }
  if (packet.framing != Framing::kStream) Acknowledge(packet);
}

void Session::Acknowledge(const Request& packet) {
  acknowledged_.push_front(packet.sequence);
  if (acknowledged_.size() > kAcksPerPacket) acknowledged_.pop_back();
  CBIPack body;
  body.Adduint16(kKeepResending);
  body.AddRun<uint16_t>(acknowledged_, [&](uint32_t sequence) { body.Adduint32(sequence); });
  const auto command = static_cast<uint16_t>(packet.command + 1);
  gateway_.Send(peer_, {packet.framing, command, packet.sequence, uin_, room_id_, kRoomValue}, body.bytes());
}

uint16_t Session::TakeUplinkLoss() {
  const Uplink uplink = std::exchange(uplink_, {});
  if (uplink.received >= uplink.expected) return 0;
  return static_cast<uint16_t>(uint64_t{uplink.expected - uplink.received} * 10000 / uplink.expected);
}

}  // namespace veltro::service
