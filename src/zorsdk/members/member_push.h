// The server's push of changes to the member list.
#pragma once

#include <cstdint>
#include <vector>

#include "zorsdk/commands/member_entries.h"
#include "zorsdk/transport/packets.h"

namespace veltro::Sc0x19_0x1A {

inline constexpr uint16_t kAnswer = 0x1A;

struct tagDataRecv : tagScPushDataRecv {
  uint32_t dwUserListSeq = 0;  // of the list that results
  std::vector<tagUserInfo> changes;
};

class CCmdCodec final : public CBICmdCodecBase<tagScPushDataReply, tagDataRecv> {
  bool EncodeBody(const tagScPushDataReply&, CBIPack& pack) const override {
    pack.Adduint32(0);
    return true;
  }

  // Half a push would use up its sequence number and lose the other changes, so it does not decode. The value that
  // follows the changes is not used.
  bool DecodeBody(CBIPackReader& reader, tagDataRecv& push, const tagScPushDataReply*) const override {
    uint16_t count = 0;
    reader.Getuint16(count);
    reader.Getuint32(push.dwUserListSeq);
    return reader.GetItems(push.changes, count, [&](tagUserInfo& change) {
      reader.Getuint16(change.wChangeKind);
      ReadMember(reader, change);
    });
  }
};

}  // namespace veltro::Sc0x19_0x1A
