// Taking the right to share, and giving it back. The two commands differ only in their numbers.
#pragma once

#include <cstdint>

#include "zorsdk/commands/value_reply_codec.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {

// The request body of both commands. A field that the caller leaves out is sent as 0, not omitted.
struct tagShareRightSend : tagCsCmdDataSend {
  uint32_t dwShareValue = 0;
  uint32_t dwShareExtra = 0;
};

struct tagShareRightReply : tagCsCmdDataReply {
  uint32_t dwShareReplyValue = 0;
};

// One codec serves both commands because their bodies have the same layout: the value, then the
// extra word. kRequired keeps its default of false, so a reply that lacks its u32 still decodes,
// with dwShareReplyValue at 0.
class CShareRightCodec final
    : public CValueReplyCodec<tagShareRightSend, tagShareRightReply, &tagShareRightReply::dwShareReplyValue> {
  bool EncodeBody(const tagShareRightSend& request, CBIPack& pack) const override {
    pack.Adduint32(request.dwShareValue);
    pack.Adduint32(request.dwShareExtra);
    return true;
  }
};

// In both callbacks `value` is the request's.
class IZorRequestShareRightCallback : public CRefCountSafe {
 public:
  virtual void OnRequestShareRightCallback(EZORCALLBACK_RESULT result, const tagShareRightReply* reply,
                                           uint32_t value) = 0;
};

class IZorReleaseShareRightCallback : public CRefCountSafe {
 public:
  virtual void OnReleaseShareRightCallback(EZORCALLBACK_RESULT result, const tagShareRightReply* reply,
                                           uint32_t value) = 0;
};

namespace Cs0x7B_0x7C {

inline constexpr CommandTraits kRequestShareRight{.request = 0x7B, .reply = 0x7C};

// The base is given the codec, the callback type and the command numbers. This class adds only the
// typed call that starts the job and the hand-over of its result.
class CCsCmdJob final : public CZorCsCmdJobT<CShareRightCodec, IZorRequestShareRightCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kRequestShareRight) {}

  // Only the value is set, so dwShareExtra goes out as 0. RequestShareRight(3, cb) sends 3 and
  // then 0.
  bool RequestShareRight(uint32_t value, Callback* callback) { return SendCsCmd({.dwShareValue = value}, callback); }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override {
    // The value is read from the request, so it does not depend on there being a reply. A null
    // callback is allowed and leaves the result unreported.
    if (callback) callback->OnRequestShareRightCallback(result, reply, request.dwShareValue);
  }
};

}  // namespace Cs0x7B_0x7C

namespace Cs0x7D_0x7E {

inline constexpr CommandTraits kReleaseShareRight{.request = 0x7D, .reply = 0x7E};

// It shares its codec and records with the request job, but has its own numbers and callback
// interface, so the two kinds of result cannot be mixed up.
class CCsCmdJob final : public CZorCsCmdJobT<CShareRightCodec, IZorReleaseShareRightCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kReleaseShareRight) {}

  bool ReleaseShareRight(uint32_t value, Callback* callback) { return SendCsCmd({.dwShareValue = value}, callback); }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override {
    if (callback) callback->OnReleaseShareRightCallback(result, reply, request.dwShareValue);
  }
};

}  // namespace Cs0x7D_0x7E
}  // namespace veltro
