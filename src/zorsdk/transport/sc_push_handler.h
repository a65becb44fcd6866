#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "keel/weak_ref.h"
#include "zorsdk/transport/cs_processor.h"

namespace veltro {

// The road of every answered push: decode, act, answer. `Codec` derives from CBICmdCodecBase<answer record, push
// record>. It has no state of its own, so any thread may use it and it can be made for a single push.
template <class Codec>
class CZorScPushHandlerT {
 public:
  using Recv = typename Codec::ReplyRecord;
  using Reply = typename Codec::SendRecord;

  CZorScPushHandlerT(uint16_t answer_command, WeakRef<IZorCsProcessor> processor)
      : answer_command_(answer_command), processor_(std::move(processor)) {}

  // Decodes a tagScPushPacketRecv or tagPBCmdPacket and calls on_recv_data(const Recv&, Reply&); the answer is sent
  // when that returns true. False, with nothing done, when the body does not decode.
  template <class Packet, class OnRecvData>
  bool OnRecv(const Packet& packet, OnRecvData on_recv_data) const {
    const Codec codec{};
    Recv push{};
    if (!codec.Decode(packet.bufBody, push)) return false;
    push.cRecvPath = packet.cRecvPath;

    Reply answer{};
    answer.wSubCmdReply = answer_command_;
    const WeakRef<IZorCsProcessor> proxy = processor_;  // acting may destroy this handler's owner
    if (!on_recv_data(std::as_const(push), answer) || !proxy) return true;

    if (const auto processor = proxy->GetHost()) {
      if constexpr (std::is_same_v<Packet, tagPBCmdPacket>) {
        processor->SendPBScPushReply(packet, answer, &codec);
      } else {
        processor->SendScPushReply(packet, answer, &codec);
      }
    }
    return true;
  }

 private:
  uint16_t answer_command_;
  WeakRef<IZorCsProcessor> processor_;
};

}  // namespace veltro
