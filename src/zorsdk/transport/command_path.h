#pragma once

#include <cstdint>
#include <vector>

#include "zorsdk/transport/cs_link.h"
#include "zorsdk/transport/framing.h"
#include "zorsdk/transport/pending_commands.h"

namespace veltro {

// The command processor's commands, from acceptance to result, and the pushes that are told apart from their replies.
// The channel does the resending. Any thread, except where the work thread is named; no callback runs under a lock.
class CommandPath {
 public:
  explicit CommandPath(const CsLink& link) : link_(link) {}

  // A command is pending, and can be cancelled, from the moment it is accepted.
  PendingCommands::Added Accept(tagCsCmdPacketInfo command) { return pending_.Add(std::move(command)); }
  // On the work thread.
  void Transmit(const PendingCommands::Added& accepted);

  void Cancel(const IZorCsCmdCallback* callback);
  void DropAll();
  std::vector<PendingCommands::Ptr> ListPending() const { return pending_.List(); }
  // Ends the command with EZORCALLBACK_TIMEOUT, unless it has ended already.
  void Fail(const PendingCommands::Ptr& command);

  // A reply, a push, or a repetition of either.
  Received RecvCmdPacket(const CPacketCoder& coder, RecvPath path, PacketHead head, ByteSpan bytes);
  bool RecvPBCmdPacket(const CPacketCoder& coder, RecvPath path, ByteSpan bytes);
  void OnSendTimeout(uint32_t send_id);

 private:
  bool Encode(const PendingCommand& command, CBIPack& out) const;
  Received RecvScPush(const CPacketCoder& coder, RecvPath path, ByteSpan bytes);
  void StopResend(uint32_t send_id) const;
  void CompleteWithReply(const PendingCommand& command, const CPacketCoder::Reply& reply) const;
  void Complete(const PendingCommand& command, EZORCALLBACK_RESULT result, CPacketCoder::Reply reply = nullptr) const;

  const CsLink& link_;
  PendingCommands pending_;
};

}  // namespace veltro
