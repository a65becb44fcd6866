#include "zorsdk/transport/stream_path.h"

#include <cerrno>
#include <utility>

#include "base/log.h"
#include "base/log_repeats.h"
#include "keel/thread.h"

namespace veltro {
namespace {

template <class Half>
void StopIfAny(const CScopePtr<Half>& half) {
  if (half) half->Stop();
}

}  // namespace

void StreamPath::ShutDown() {
  const Layer last =
      layer_.With([](Layer& layer) { return std::exchange(layer, {.on = layer.on, .shut_down = true}); });
  StopIfAny(last.receiver);
  StopIfAny(last.sender);
}

bool StreamPath::SendStreamData(ByteSpan data, uint8_t kind) {
  const CScopePtr<CPacketCoder> coder = link_.coder.Get();
  if (!link_.IsConnected() || !coder || !data.data() || kind >= kDataKinds) return false;
  const auto sender = layer_.With([](const Layer& layer) { return layer.on ? layer.sender : nullptr; });

  std::lock_guard lock(send_mutex_);
  packet_.Reset();
  const uint32_t seq = ++stream_seq_;
  if (!sender) return coder->EncodeStream(seq, data, packet_) && link_.Send(packet_.bytes());

  const UdtWidth width = link_.udt_width;
  const uint32_t packet_seq = width == UdtWidth::k64 ? ++kind_seq_[kind] : seq;
  if (!coder->EncodeUdtRaw(width, UdtSubCmd(kUdtDataOut, width), seq, data, packet_, kind, packet_seq)) return false;
  sender->SendData(packet_.bytes(), seq);
  return link_.Send(packet_.bytes());
}

Received StreamPath::RecvStream(const CPacketCoder& coder, ByteSpan bytes) {
  bool foreign = false;
  const std::optional<tagStreamPacket> packet = coder.DecodeStream(bytes, &foreign);
  if (!packet) {
    VELTRO_LOG_REPEATED(failures_, foreign, kLogTrace, "CZorCsProcessor", "RecvStream Fail");
    return foreign ? Received::kForeign : Received::kDropped;
  }
  OnRecvData(*packet);
  return Received::kTaken;
}

bool StreamPath::IsUdtPacket(uint16_t sub_cmd) {
  switch (sub_cmd & ~kUdtWideBit) {
    case kUdtDataOutAck:
    case kUdtDataIn:
    case kUdtDataInRequestReply:
    case kUdtDataInResend:
    case kUdtDataOutEmpty:
      return true;
    default:
      return false;
  }
}

// Either width is understood, whichever is being sent.
void StreamPath::RecvUdtPacket(uint16_t sub_cmd, ByteSpan bytes) {
  const tagUdtPacket packet = DecodeUdtPacket(sub_cmd & kUdtWideBit ? UdtWidth::k64 : UdtWidth::k32, bytes);
  switch (sub_cmd & ~kUdtWideBit) {
    case kUdtDataOutAck:
      return RecvUdtAck(packet.stream.body);
    case kUdtDataIn:
    case kUdtDataInResend:
      return RecvUdtData(packet);
    default:
      return;  // the other two ask nothing of a client
  }
}

void StreamPath::RecvUdtAck(ByteSpan body) {
  const auto sender = layer_.With([](const Layer& layer) { return layer.sender; });
  if (!sender) return;
  const tagUdtAck ack = DecodeUdtAck(body);
  if (!IsTcp()) sender->SetTimerResend(ack.wState != 0);
  sender->OnAck(ack.sequences);
}

// Without the receiver's thread the packets are delivered as they come, unordered, rather than held for ever.
void StreamPath::RecvUdtData(const tagUdtPacket& packet) {
  CScopePtr<CZorUdtRecv> refused;
  const auto receiver = layer_.With([&](Layer& layer) {
    if (!layer.receiver && layer.CanGrow() && !layer.receiver_refused) {
      auto made = MakeRef<CZorUdtRecv>(static_cast<IUdtRecvEventCallBack&>(*this));
      if (made->error()) {
        layer.receiver_refused = true;
        refused = std::move(made);
      } else {
        layer.receiver = std::move(made);
        layer.receiver->EnableRequests(!IsTcp());
      }
    }
    return layer.receiver;
  });
  if (refused) {
    VELTRO_LOG(kLogError, "CZorCsProcessor", "ERROR. Stream packets are delivered unordered: %s.",
               kl::TaskRefusal("ZorUdtRecv", refused->error()).c_str());
    refused->Stop();
  }
  receiver ? receiver->OnRecv(packet) : OnRecvData(packet.stream);
}

// The sink may destroy this object.
void StreamPath::OnRecvData(const tagStreamPacket& packet) {
  if (const auto sink = link_.sink.Get()) sink->CsSink_OnRecvStream(packet);
}

void StreamPath::OnRequestData(std::span<const tagReplyData> missing) {
  const CScopePtr<CPacketCoder> coder = link_.coder.Get();
  if (!coder) return;
  const UdtWidth width = link_.udt_width;
  const uint16_t sub_cmd = UdtSubCmd(kUdtDataInRequest, width);
  const CBIBuffer body = EncodeUdtRequest(width, missing);

  std::lock_guard lock(send_mutex_);
  packet_.Reset();
  if (coder->EncodeUdtRaw(width, sub_cmd, request_seq_.GetNextSendSeq(sub_cmd), body, packet_)) {
    link_.Send(packet_.bytes());
  }
}

bool StreamPath::EnableUdt(bool on) {
  CScopePtr<CZorUdtRecv> retired;
  const bool was_on = layer_.With([&](Layer& layer) {
    if (!on) retired = std::exchange(layer.receiver, nullptr);
    return std::exchange(layer.on, on);
  });
  StopIfAny(retired);
  return was_on == on;
}

void StreamPath::EnableUdtSend(bool on) {
  if (!on) return StopIfAny(layer_.With([](Layer& layer) { return std::exchange(layer.sender, nullptr); }));

  CScopePtr<CZorUdtSend> refused;
  int error = 0;
  layer_.With([&](Layer& layer) {
    if (!layer.CanGrow()) return;
    if (!layer.sender) layer.sender = MakeRef<CZorUdtSend>(static_cast<IUDTSendEventCallBack&>(*this));
    if (IsTcp()) layer.sender->SetTimerResend(false);
    if (!layer.sender->Start()) {
      error = errno;
      refused = std::exchange(layer.sender, nullptr);
    }
  });
  if (!refused) return;
  // Sent plainly, as without the datagram layer: a sender that cannot resend would only pile its packets up.
  VELTRO_LOG(kLogError, "CZorCsProcessor", "ERROR. Stream packets are sent without the datagram sender: %s.",
             kl::TaskRefusal("KLTimer", error).c_str());
  refused->Stop();
}

void StreamPath::UpdateRtt(uint32_t sample) {
  const Layer now = layer_.With([sample](Layer& layer) {
    layer.smoothed_rtt = (sample * 3 + layer.smoothed_rtt * 7) / 10;
    return layer;
  });
  if (now.sender) now.sender->UpdateRTT(now.smoothed_rtt);
  if (now.receiver) now.receiver->UpdateRTT(now.smoothed_rtt);
}

void StreamPath::SetUdtParams(const std::optional<tagUdtSendParams>& send,
                              const std::optional<tagUdtRecvParams>& receive) {
  const Layer layer = layer_.Get();
  if (layer.sender && send) layer.sender->UDTSetSendParams(*send);
  if (layer.receiver && receive) layer.receiver->SetRecvParams(*receive);
}

std::optional<tagUdtSendStat> StreamPath::GetUdtSendStat() const {
  const auto sender = layer_.Get().sender;
  return sender ? std::optional(sender->GetStatistics()) : std::nullopt;
}

std::optional<tagUdtRecvStat> StreamPath::GetUdtRecvStat() const {
  const auto receiver = layer_.Get().receiver;
  return receiver ? std::optional(receiver->GetStatistics()) : std::nullopt;
}

}  // namespace veltro
