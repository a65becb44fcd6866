// Telling the server that the member's abilities have changed.
#pragma once

#include <cstdint>

#include "zorsdk/commands/ability_request.h"
#include "zorsdk/commands/value_reply_codec.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {
namespace Cs0xB9_0xBA {

inline constexpr CommandTraits kChangeAVAbility{.request = 0xB9, .reply = 0xBA};

using tagDataSend = tagAbilityRequest;

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwValue = 0;
};

// Only the request needs code of its own, shared with the other commands that carry abilities. For
// the reply, the base is told through the member pointer that dwValue is the field.
class CCmdCodec final : public CValueReplyCodec<tagDataSend, tagDataReply, &tagDataReply::dwValue> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override {
    return WriteAbilityRequest(request, pack);
  }
};

}  // namespace Cs0xB9_0xBA

class IZorChangeAVAbilityCallback : public CRefCountSafe {
 public:
  // The job passes `reply` on without testing it for null, so an implementation should test it
  // before use.
  virtual void OnChangeAVAbilityCallback(EZORCALLBACK_RESULT result, const Cs0xB9_0xBA::tagDataReply* reply) = 0;
};

namespace Cs0xB9_0xBA {

class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IZorChangeAVAbilityCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kChangeAVAbility) {}

  // The option is taken by value and moved into the request, so a caller that is done with its own
  // can move it in and save a copy.
  bool ChangeAVAbility(tagZorAbilityOption option, Callback* callback) {
    return SendCsCmd({.stAbilityOption = std::move(option)}, callback);
  }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send&, const Reply* reply, Callback* callback) override {
    if (callback) callback->OnChangeAVAbilityCallback(result, reply);
  }
};

}  // namespace Cs0xB9_0xBA
}  // namespace veltro
