#pragma once

#include <cstdint>
#include <string>

#include "base/codec.h"

// The envelope around every application command.
namespace veltro::FlintKit {

struct tagAppCmdPacketSend : tag_pt_obj {
  uint16_t wValue1 = 1;
  uint16_t wValue2 = 0x0222;
  uint16_t wSeq = 0x0058;
  uint32_t dwValue4 = 0x0888;
  uint16_t wSubCmd = 0;
  uint64_t u64Uin = 0;
  CBIBuffer bufExt;
  uint32_t dwValue8 = 0;
  CBIBuffer bufBody;
};

struct tagAppCmdPacketReply : tag_pt_obj {
  uint16_t wValue1 = 0;
  uint16_t wValue2 = 0;
  uint16_t wSeq = 0;
  uint32_t dwValue4 = 0;
  uint16_t wSubCmd = 0;
  uint32_t dwResult = 0;
  std::string bufErrMsg;
  CBIBuffer bufBody;
};

// The bytes of a reply that say which request it answers.
inline constexpr size_t kAppReplyKeyLength = 12;

// A reply decodes once it holds its result. One that ends inside its error text has neither text nor body.
class CAppCmdPacketCodec final : public CBICmdCodecBase<tagAppCmdPacketSend, tagAppCmdPacketReply> {
  bool EncodeBody(const tagAppCmdPacketSend& send, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagAppCmdPacketReply& reply, const tagAppCmdPacketSend*) const override;
};

}  // namespace veltro::FlintKit
