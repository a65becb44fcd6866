// Banning a member.
#pragma once

#include <cstdint>

#include "zorsdk/commands/member_operation.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {

class IZorBanCallback : public CRefCountSafe {
 public:
  // `operation` is the request's; the rest is the reply's, and 0 without one.
  virtual void OnBanCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, uint64_t uin,
                             uint32_t operation, uint32_t value1, uint32_t value2) = 0;
};

namespace Cs0x27_0x28 {

inline constexpr CommandTraits kBan{.request = 0x27, .reply = 0x28};

using tagDataSend = tagMemberOperation;

struct tagDataReply : tagCsCmdDataReply {
  uint64_t uin = 0;
  uint32_t dwValue1 = 0;
  uint32_t dwValue2 = 0;
  uint32_t dwValue3 = 0;
};

class CCmdCodec final : public CBICmdCodecBase<tagDataSend, tagDataReply> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override {
    return WriteMemberOperation(request, pack);
  }

  bool DecodeBody(CBIPackReader& reader, tagDataReply& reply, const tagDataSend*) const override {
    reader.Getuint64(reply.uin);
    reader.Getuint32(reply.dwValue1);
    reader.Getuint32(reply.dwValue2);
    reader.Getuint32(reply.dwValue3);
    return true;
  }
};

class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IZorBanCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kBan) {}

  bool Ban(uint64_t uin, uint8_t operation, Callback* callback) {
    return SendCsCmd({.uin = uin, .cOperation = operation}, callback);
  }

 private:
  void HandleReplyData(EZORCALLBACK_RESULT& result, const Send& request, const Reply* reply) override {
    CZorCsCmdJobT::HandleReplyData(result, request, reply);
    if (reply && reply->uin != request.uin) result = EZORCALLBACK_FAIL;
  }

  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override {
    const Reply values = reply ? *reply : Reply();
    if (callback) {
      callback->OnBanCallback(result, reply, values.uin, request.cOperation, values.dwValue1, values.dwValue2);
    }
  }
};

}  // namespace Cs0x27_0x28
}  // namespace veltro
