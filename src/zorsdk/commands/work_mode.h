// Changing the work mode. What the values mean is between the caller and the server.
#pragma once

#include <cstdint>

#include "zorsdk/commands/value_reply_codec.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {
namespace Cs0x6B_0x6C {

inline constexpr CommandTraits kChangeWorkMode{.request = 0x6B, .reply = 0x6C};

// The two mode values are 16 bits wide on the wire, although the callback hands them back as
// 32-bit numbers.
struct tagDataSend : tagCsCmdDataSend {
  uint16_t wModeValue1 = 0;
  uint16_t wModeValue2 = 0;
  uint32_t dwModeExtra = 0;
};

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwModeReplyValue = 0;
};

class CCmdCodec final : public CValueReplyCodec<tagDataSend, tagDataReply, &tagDataReply::dwModeReplyValue> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override {
    // Order and widths are the wire format: two u16 and then a u32. Widening a mode value here
    // would shift everything after it.
    pack.Adduint16(request.wModeValue1);
    pack.Adduint16(request.wModeValue2);
    pack.Adduint32(request.dwModeExtra);
    return true;
  }
};

}  // namespace Cs0x6B_0x6C

// Its signature needs tagDataReply, and the job below needs this interface as a template argument.
// That is why it stands between the two halves of the namespace.
class IZorChangeWorkModeCallback : public CRefCountSafe {
 public:
  // The values are the request's.
  virtual void OnChangeWorkModeCallback(EZORCALLBACK_RESULT result, const Cs0x6B_0x6C::tagDataReply* reply,
                                        uint32_t value1, uint32_t value2) = 0;
};

namespace Cs0x6B_0x6C {

class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IZorChangeWorkModeCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kChangeWorkMode) {}

  // dwModeExtra is not offered to the caller and goes out as 0.
  bool ChangeWorkMode(uint16_t value1, uint16_t value2, Callback* callback) {
    return SendCsCmd({.wModeValue1 = value1, .wModeValue2 = value2}, callback);
  }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override {
    // The request's u16 values widen to uint32_t without loss, so the callback sees at most 65535
    // in either, whether or not there is a reply.
    if (callback) callback->OnChangeWorkModeCallback(result, reply, request.wModeValue1, request.wModeValue2);
  }
};

}  // namespace Cs0x6B_0x6C
}  // namespace veltro
