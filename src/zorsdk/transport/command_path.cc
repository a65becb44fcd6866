#include "zorsdk/transport/command_path.h"

#include <utility>

#include "base/posted_call.h"

namespace veltro {
namespace {

constexpr uint16_t kHelloReply = 0x16;  // comes every two seconds, so its failures would flood the log

}  // namespace

void CommandPath::Transmit(const PendingCommands::Added& accepted) {
  if (accepted.displaced) Complete(*accepted.displaced, EZORCALLBACK_TIMEOUT);

  const PendingCommands::Ptr& command = accepted.command;
  if (!pending_.Contains(command)) return;

  const CScopePtr<CBIIChannel> channel = link_.channel.Get();
  CBIPack packet;
  if (!channel || !link_.IsConnected() || !Encode(*command, packet)) return Fail(command);

  const uint32_t send_id = channel->SendRepeatedly(packet.GetBufferOut(), command->spSend->dwTryCount,
                                                   kl::Milliseconds(command->spSend->dwTimeout));
  if (send_id == 0) return Fail(command);
  if (!pending_.MarkSent(command, send_id)) channel->StopResend(send_id);
}

bool CommandPath::Encode(const PendingCommand& command, CBIPack& out) const {
  const CScopePtr<CPacketCoder> coder = link_.coder.Get();
  if (!coder) return false;
  switch (command.framing) {
    case CsFraming::kBinary:
      return coder->EncodeCsCmd(command.seq, *command.spSend, *command.pCodec, out);
    case CsFraming::kProtobuf:
      return coder->EncodePBCsCmd(command.seq, *command.spSend, *command.pCodec, out);
    case CsFraming::kDatagram:
      return coder->EncodeUdtCsCmd(link_.udt_width, command.seq, *command.spSend, *command.pCodec, out);
  }
  return false;
}

void CommandPath::Cancel(const IZorCsCmdCallback* callback) {
  const auto is_its_own = [callback](const PendingCommand& command) { return command.spCallback.get() == callback; };
  for (const PendingCommands::Ptr& command : pending_.TakeIf(is_its_own)) StopResend(command->send_id);
}

void CommandPath::DropAll() {
  pending_.TakeIf([](const PendingCommand&) { return true; });
}

void CommandPath::Fail(const PendingCommands::Ptr& command) {
  if (pending_.Take(command)) Complete(*command, EZORCALLBACK_TIMEOUT);
}

Received CommandPath::RecvCmdPacket(const CPacketCoder& coder, RecvPath path, PacketHead head, ByteSpan bytes) {
  const auto [duplicate, command] = pending_.TakeAnswered(head.sub_cmd, head.seq);
  if (duplicate) return Received::kTaken;
  if (!command) return RecvScPush(coder, path, bytes);

  bool foreign = false;
  const CPacketCoder::Reply reply =
      command->framing == CsFraming::kDatagram
          ? coder.DecodeUdtCsCmdReply(link_.udt_width, bytes, *command->pCodec, *command->spSend, &foreign)
          : coder.DecodeCsCmdReply(path, bytes, *command->pCodec, *command->spSend, &foreign);
  CompleteWithReply(*command, reply);
  if (reply) return Received::kTaken;
  if (head.sub_cmd != kHelloReply) CS_PROCESSOR_LOG("RecvCsCmdReply Fail, SubCmdReply=0x%.2X", head.sub_cmd);
  return foreign ? Received::kForeign : Received::kDropped;
}

bool CommandPath::RecvPBCmdPacket(const CPacketCoder& coder, RecvPath path, ByteSpan bytes) {
  const std::optional<tagPBCmdPacket> packet = coder.DecodePBPacket(path, bytes);
  if (!packet) return false;

  const auto [duplicate, command] = pending_.TakeAnswered(packet->dwSubCmd, packet->dwSeq);
  if (duplicate) return true;
  if (command) {
    CompleteWithReply(*command, coder.DecodePBCsCmdReply(*packet, *command->pCodec, *command->spSend));
  } else if (pending_.NoteReceived(packet->dwSubCmd, packet->dwSeq)) {
    return true;
  } else if (const auto sink = link_.sink.Get()) {
    sink->CsSink_OnRecvPBScPush(*packet);
  }
  return true;
}

Received CommandPath::RecvScPush(const CPacketCoder& coder, RecvPath path, ByteSpan bytes) {
  bool foreign = false;
  const std::optional<tagScPushPacketRecv> push = coder.DecodeScPush(path, bytes, &foreign);
  if (!push) return foreign ? Received::kForeign : Received::kDropped;
  // Only now is its number taken, so that another member's push cannot pass for a repetition of this member's.
  if (pending_.NoteReceived(push->wSubCmd, push->dwSeq)) return Received::kTaken;
  if (const auto sink = link_.sink.Get()) sink->CsSink_OnRecvScPush(*push);
  return Received::kTaken;
}

void CommandPath::OnSendTimeout(uint32_t send_id) {
  if (const PendingCommands::Ptr command = pending_.TakeGivenUp(send_id)) Complete(*command, EZORCALLBACK_TIMEOUT);
}

void CommandPath::StopResend(uint32_t send_id) const {
  if (const auto channel = link_.channel.Get()) channel->StopResend(send_id);
}

void CommandPath::CompleteWithReply(const PendingCommand& command, const CPacketCoder::Reply& reply) const {
  Complete(command, reply ? EZORCALLBACK_SUCCESS : EZORCALLBACK_FAIL, reply);
}

void CommandPath::Complete(const PendingCommand& command, EZORCALLBACK_RESULT result, CPacketCoder::Reply reply) const {
  StopResend(command.send_id);
  if (!command.spCallback) return;

  auto deliver = [callback = command.spCallback.get(), result, request = command.spSend, reply = std::move(reply)] {
    callback->CsCmd_OnCallback(result, *request, reply.get());
  };
  command.delivery == CsDelivery::kMainThread ? RunOnMain(command.spCallback, std::move(deliver)) : deliver();
}

}  // namespace veltro
