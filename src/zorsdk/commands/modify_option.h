// Changing the room's three options, whose meaning is the server's.
#pragma once

#include <array>
#include <cstdint>

#include "base/log.h"
#include "zorsdk/commands/value_reply_codec.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {

class IZorModifyOptionCallback : public CRefCountSafe {
 public:
  // Each flag says whether that option was sent as something other than 0.
  virtual void OnModifyOptionCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply, bool option1_set,
                                      bool option2_set, bool option3_set) = 0;
};

namespace Cs0x2B_0x2C {

inline constexpr CommandTraits kModifyOption{.request = 0x2B, .reply = 0x2C};

struct tagDataSend : tagCsCmdDataSend {
  std::array<uint8_t, 3> options{};
  uint32_t dwReserved = 0;
};

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwValue = 0;
};

class CCmdCodec final : public CValueReplyCodec<tagDataSend, tagDataReply, &tagDataReply::dwValue> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override {
    pack.AddBuf(request.options);
    pack.Adduint32(request.dwReserved);
    return true;
  }
};

class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IZorModifyOptionCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kModifyOption) {}

  bool ModifyOption(uint8_t option1, uint8_t option2, uint8_t option3, Callback* callback) {
    if (SendCsCmd({.options = {option1, option2, option3}}, callback)) return true;
    ZOR_LOG("ModifyOption Error");
    return false;
  }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override {
    const auto [option1, option2, option3] = request.options;
    if (callback) callback->OnModifyOptionCallback(result, reply, option1 != 0, option2 != 0, option3 != 0);
  }
};

}  // namespace Cs0x2B_0x2C
}  // namespace veltro
