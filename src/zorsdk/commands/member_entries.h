// Member lists on the wire.
#pragma once

#include <cstdint>
#include <vector>

#include "keel/pack.h"
#include "zorsdk/records/user_info.h"

namespace veltro {

// `member` is a tagUserInfo or a tagZorUserInfo.
void ReadMember(CBIPackReader& reader, auto& member) {
  reader.Getuint64(member.uin);
  reader.Getuint8(member.cFlag);
  reader.Getuint8(member.cClientType);
}

// A u16 count and the members. A body that ends before the count, as a refusal's does, has an empty list. One that ends
// inside the list gives false: taken as it is, it would make the missing members leave.
inline bool ReadMemberList(CBIPackReader& reader, std::vector<tagUserInfo>& members) {
  uint16_t count = 0;
  if (reader.ok()) reader.Getuint16(count);
  return reader.GetItems(members, count, [&](tagUserInfo& member) { ReadMember(reader, member); });
}

}  // namespace veltro
