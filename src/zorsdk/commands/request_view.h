// Asking for other members' video. Each request names all the views that are wanted; an empty one cancels them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/log_repeats.h"
#include "zorsdk/commands/value_reply_codec.h"
#include "zorsdk/records/view.h"
#include "zorsdk/transport/cs_cmd_job.h"

namespace veltro {

class IZorRequestViewCallback : public CRefCountSafe {
 public:
  virtual void OnRequestViewCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply) = 0;
};

template <class Host>
struct CZorRequestViewCallback final : CKLRefSink<IZorRequestViewCallback, Host> {
  void OnRequestViewCallback(EZORCALLBACK_RESULT result, const tagCsCmdDataReply* reply) override {
    this->Forward(&Host::OnRequestViewCallback, result, reply);
  }
};

namespace Cs0x13_0x14 {

inline constexpr CommandTraits kRequestView{.request = 0x13, .reply = 0x14};
inline constexpr size_t kMaxViews = UINT16_MAX;

struct tagDataSend : tagCsCmdDataSend {
  std::vector<tagZorView> views;
  uint32_t dwFlags = 0;
};

struct tagDataReply : tagCsCmdDataReply {
  uint32_t dwViewResult = 0;
};

class CCmdCodec final : public CValueReplyCodec<tagDataSend, tagDataReply, &tagDataReply::dwViewResult> {
  bool EncodeBody(const tagDataSend& request, CBIPack& pack) const override;
};

class CCsCmdJob final : public CZorCsCmdJobT<CCmdCodec, IZorRequestViewCallback> {
 public:
  CCsCmdJob() : CZorCsCmdJobT(kRequestView) {}

  // Also false for more than kMaxViews.
  bool RequestView(std::span<const tagZorView> views, uint32_t flags, IZorRequestViewCallback* callback);
  // Each redirect asks for the views again, so a room made by one counts the lines on them with the call's others.
  // Before the first request.
  void CountLinesIn(std::shared_ptr<LogRepeats> lines) { lines_ = std::move(lines); }

 private:
  void OnCsCmdResult(EZORCALLBACK_RESULT result, const Send& request, const Reply* reply, Callback* callback) override;

  std::shared_ptr<LogRepeats> lines_ = std::make_shared<LogRepeats>();  // told as each set of values comes
};

}  // namespace Cs0x13_0x14
}  // namespace veltro
