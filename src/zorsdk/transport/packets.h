#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/codec.h"
#include "keel/pack.h"

// What the transport hands up besides replies: pushes and media.
namespace veltro {

// How a packet reached the command processor.
enum RecvPath : uint8_t {
  kRecvFromChannel = 0,
  kRecvEmbedded = 1,  // joined from a multi-part push and handed to RecvEmbeddedData
};

// A push in binary framing.
struct tagScPushPacketRecv {
  uint32_t dwSeq = 0;
  uint16_t wSubCmd = 0;
  uint64_t u64uin = 0;
  uint32_t dwRoomID = 0;
  CBIBuffer bufBody;
  RecvPath cRecvPath = kRecvFromChannel;

  bool operator==(const tagScPushPacketRecv&) const = default;
};

// A received packet in protobuf framing: a reply or a push. One whose head cannot be read has command 0.
struct tagPBCmdPacket {
  uint32_t dwSeq = 0;
  uint32_t dwSubCmd = 0;
  uint64_t u64uin = 0;
  uint32_t dwRoomID = 0;
  uint32_t dwRoomValue = 0;
  CBIBuffer bufKey;
  std::optional<int32_t> nResult;
  std::string strRetMsg;
  CBIBuffer bufBody;
  RecvPath cRecvPath = kRecvFromChannel;

  bool operator==(const tagPBCmdPacket&) const = default;
};

// One block of another member's media.
struct tagStreamPacket {
  uint32_t dwSeq = 0;
  uint16_t wSubCmd = 0;
  uint64_t u64uin = 0;  // the sender
  uint32_t dwRoomID = 0;
  uint32_t dwRoomValue = 0;
  uint32_t dwSendTime = 0;
  ByteSpan body;  // borrowed: valid during the call that delivers the packet
};

// Base of the record that a push's body decodes into.
struct tagScPushDataRecv : tag_pt_obj {
  RecvPath cRecvPath = kRecvFromChannel;
};

// Base of the record that answers a push.
struct tagScPushDataReply : tag_pt_obj {
  uint16_t wSubCmdReply = 0;
  uint32_t dwResult = 1;  // servers expect 1 here, although their own replies succeed with 0
  CBIBuffer bufBody;      // the body of an answer that is sent without a codec
};

}  // namespace veltro
