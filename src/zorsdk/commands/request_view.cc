#include "zorsdk/commands/request_view.h"

#include "base/log_repeats.h"

namespace veltro::Cs0x13_0x14 {

bool CCmdCodec::EncodeBody(const tagDataSend& request, CBIPack& pack) const {
  pack.AddRun<uint16_t>(request.views, [&](const tagZorView& view) {
    pack.Adduint64(view.u64Uin);
    pack.Adduint16(view.wHeight);
    pack.Adduint16(view.wWidth);
    pack.Adduint8(view.cViewValue);
    pack.Adduint32(view.dwViewValue);
  });
  pack.Adduint32(request.dwFlags);
  return true;
}

bool CCsCmdJob::RequestView(std::span<const tagZorView> views, uint32_t flags, IZorRequestViewCallback* callback) {
  if (views.size() > kMaxViews) return false;
  ZOR_LOG_EACH(*lines_, "RequestView dwCount:%zu", views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    ZOR_LOG_EACH(*lines_, "[%zu] %" PRIu64 " - %ux%u", i, views[i].u64Uin, views[i].wWidth, views[i].wHeight);
  }

  if (!SendCsCmd({.views = {views.begin(), views.end()}, .dwFlags = flags}, callback)) {
    ZOR_LOG("RequestView Error");
    return false;
  }
  ZOR_LOG_EACH(*lines_, "RequestView Start(dwCount=%zu, dwFlags = %u", views.size(), flags);
  return true;
}

void CCsCmdJob::OnCsCmdResult(EZORCALLBACK_RESULT result, const Send&, const Reply* reply, Callback* callback) {
  if (callback) callback->OnRequestViewCallback(result, reply);
}

}  // namespace veltro::Cs0x13_0x14
