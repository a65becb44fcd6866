// Changing whether a member is an administrator of the group.
#pragma once

#include <cstdint>

#include "base/log.h"
#include "zorsdk/commands/member_operation.h"
#include "zorsdk/commands/value_reply_codec.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {
namespace Cs0x71_0x72 {

inline constexpr CommandTraits kModifyGAdmin{.request = 0x71, .reply = 0x72};

using tagDataSend = tagMemberOperation;

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwValue = 0;
};

// Unlike its neighbours, a reply that lacks its value does not count as decoded.
class CCmdCodec final : public CValueReplyCodec<tagDataSend, tagDataReply, &tagDataReply::dwValue, true> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override {
    return WriteMemberOperation(request, pack);
  }
};

}  // namespace Cs0x71_0x72

class IZorModifyGAdminCallback : public CRefCountSafe {
 public:
  virtual void OnModifyGAdminCallback(EZORCALLBACK_RESULT result, const Cs0x71_0x72::tagDataReply* reply,
                                      uint8_t operation) = 0;
};

namespace Cs0x71_0x72 {

class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IZorModifyGAdminCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kModifyGAdmin) {}

  bool ModifyGAdmin(uint64_t uin, uint8_t operation, Callback* callback) {
    if (SendCsCmd({.uin = uin, .cOperation = operation}, callback)) return true;
    ZOR_LOG("ModifyGAdmin Error");
    return false;
  }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override {
    if (callback) callback->OnModifyGAdminCallback(result, reply, request.cOperation);
  }
};

}  // namespace Cs0x71_0x72
}  // namespace veltro
