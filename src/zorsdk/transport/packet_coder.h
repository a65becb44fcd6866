#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "zorsdk/transport/cs_command.h"
#include "zorsdk/transport/packets.h"
#include "zorsdk/transport/room_info.h"
#include "zorsdk/transport/udt/udt_packet.h"

namespace veltro {

// Turns records into packets, stamped with this member and this room, and packets back into records. Any thread.
//
// An encoder appends to `out`, and returns false when the codec fails or something is too long for its length field. A
// decoder returns nothing for what it refuses, and sets `*foreign` when it refused the packet for being another
// member's or another room's. Only a packet that it accepts for this member and room, whether or not its body then
// decodes, is noted in the room information as a sign of life: a server that sends only for others is as good as
// silent. Markers and length fields of received packets are not checked: the channel has cut them already.
class CPacketCoder final : public CRefCountSafe {
 public:
  using Reply = std::shared_ptr<const tagCsCmdDataReply>;

  explicit CPacketCoder(CScopePtr<tagRoomInfo> room) : room_(std::move(room)) {}

  // Binary framing. Replies to another member are refused, pushes to another member or room, and another room's media.
  bool EncodeCsCmd(uint32_t seq, const tagCsCmdDataSend& request, const CBICmdCodec& codec, CBIPack& out) const;
  Reply DecodeCsCmdReply(RecvPath path, ByteSpan bytes, const CBICmdCodec& codec, const tagCsCmdDataSend& request,
                         bool* foreign = nullptr) const;
  bool EncodeStream(uint32_t seq, ByteSpan data, CBIPack& out) const;
  std::optional<tagStreamPacket> DecodeStream(ByteSpan bytes, bool* foreign = nullptr) const;
  std::optional<tagScPushPacketRecv> DecodeScPush(RecvPath path, ByteSpan bytes, bool* foreign = nullptr) const;
  bool EncodeScPushReply(const tagScPushPacketRecv& push, const tagScPushDataReply& answer, const CBICmdCodec* codec,
                         CBIPack& out) const;

  // Protobuf framing. The ids in its heads are not compared, so every such packet is a sign of life; a reply without a
  // result is refused.
  bool EncodePBCsCmd(uint32_t seq, const tagCsCmdDataSend& request, const CBICmdCodec& codec, CBIPack& out) const;
  std::optional<tagPBCmdPacket> DecodePBPacket(RecvPath path, ByteSpan bytes) const;
  Reply DecodePBCsCmdReply(const tagPBCmdPacket& packet, const CBICmdCodec& codec,
                           const tagCsCmdDataSend& request) const;
  bool EncodePBScPushReply(const tagPBCmdPacket& push, const tagScPushDataReply& answer, const CBICmdCodec* codec,
                           CBIPack& out) const;

  // Datagram framing. The 32-bit width ignores `kind` and sends `seq` as the packet sequence too.
  bool EncodeUdtRaw(UdtWidth width, uint16_t sub_cmd, uint32_t seq, ByteSpan data, CBIPack& out, uint8_t kind = 0,
                    uint32_t packet_seq = 0) const;
  bool EncodeUdtCsCmd(UdtWidth width, uint32_t seq, const tagCsCmdDataSend& request, const CBICmdCodec& codec,
                      CBIPack& out) const;
  Reply DecodeUdtCsCmdReply(UdtWidth width, ByteSpan bytes, const CBICmdCodec& codec, const tagCsCmdDataSend& request,
                            bool* foreign = nullptr) const;

 private:
  void AddSender(CBIPack& out) const;
  tagPBCmdPacket MakePBPacket(uint32_t seq, uint16_t sub_cmd) const;
  void NoteReceipt() const;
  // Notes the receipt of a packet that is for this member and room; false, and `*foreign` set, for any other.
  bool Accept(bool ours, bool* foreign) const;

  const CScopePtr<tagRoomInfo> room_;
};

using IPacketCoder = CPacketCoder;

}  // namespace veltro
