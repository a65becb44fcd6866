// The four commands that lead into a room: the request, which creates the room if need be, and the accept, each in
// binary and in protobuf form. The forms share their records but order the values differently on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zorsdk/commands/ability_request.h"
#include "zorsdk/records/user_info.h"

namespace veltro {

struct tagRoomEntryReply : tagCsCmdDataReply {
  uint32_t dwValue1 = 0;  // not used
  uint32_t dwRoomID = 0;
  uint32_t dwRoomValue = 0;                           // every later packet carries it after the room id
  std::optional<tagAbilityOptionRes> pAbilityResult;  // protobuf form only
};

struct tagRoomRequestReply : tagRoomEntryReply {
  uint32_t dwExistingRoom = 0;  // 0 when the room was created for this request
  uint32_t dwValue5 = 0;
};

struct tagRoomAcceptReply : tagRoomEntryReply {
  std::vector<tagUserInfo> userList;
  uint32_t dwAcceptValue = 0;
};

namespace Cs0x09_0x0A {
struct CCmdCodec final : CBICmdCodecBase<tagAbilityRequest, tagRoomRequestReply> {
  static constexpr CommandTraits kTraits{.request = 0x09, .reply = 0x0A, .log_module = "CmdCode"};
  bool EncodeBody(const tagAbilityRequest& request, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagRoomRequestReply& reply, const tagAbilityRequest*) const override;
};
}  // namespace Cs0x09_0x0A

namespace Cs0x109_0x10A {
struct CCmdCodec final : CBICmdCodecBase<tagAbilityRequest, tagRoomRequestReply> {
  static constexpr CommandTraits kTraits{
      .request = 0x109, .reply = 0x10A, .framing = CsFraming::kProtobuf, .log_module = "CmdCode"};
  bool EncodeBody(const tagAbilityRequest& request, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagRoomRequestReply& reply, const tagAbilityRequest*) const override;
};
}  // namespace Cs0x109_0x10A

namespace Cs0x0D_0x0E {
struct CCmdCodec final : CBICmdCodecBase<tagAbilityRequest, tagRoomAcceptReply> {
  static constexpr CommandTraits kTraits{.request = 0x0D, .reply = 0x0E, .log_module = "CmdCode"};
  bool EncodeBody(const tagAbilityRequest& request, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagRoomAcceptReply& reply, const tagAbilityRequest*) const override;
};
}  // namespace Cs0x0D_0x0E

namespace Cs0x10D_0x10E {
struct CCmdCodec final : CBICmdCodecBase<tagAbilityRequest, tagRoomAcceptReply> {
  static constexpr CommandTraits kTraits{
      .request = 0x10D, .reply = 0x10E, .framing = CsFraming::kProtobuf, .log_module = "CmdCode"};
  bool EncodeBody(const tagAbilityRequest& request, CBIPack& pack) const override;
  bool DecodeBody(CBIPackReader& reader, tagRoomAcceptReply& reply, const tagAbilityRequest*) const override;
};
}  // namespace Cs0x10D_0x10E

}  // namespace veltro
