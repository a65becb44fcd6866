#include "zorsdk/roomlogic/saved_views.h"

#include <algorithm>
#include <bit>

#include "base/log_repeats.h"

namespace veltro {
namespace {

void Append(ViewRequest& request, const char* kind, uint32_t flags, std::span<const tagZorView> views,
            LogRepeats& lines) {
  ZOR_LOG_EACH(lines, "Has %s Request View flag[%u] : ", kind, flags);
  request.flags = flags;
  for (const tagZorView& view : views) {
    ZOR_LOG_EACH(lines, "\t\tuin [%" PRIu64 "] width[%u] height[%u] reserve[%u]", view.u64Uin, view.wWidth,
                 view.wHeight, view.dwViewValue);
    request.views.push_back(view);
  }
}

}  // namespace

ViewReplay PlanViewReplay(const SavedViews& saved, std::span<const tagZorUserInfo> senders, LogRepeats& lines) {
  ViewRequest main;
  ViewRequest sub;
  for (const auto& [flags, views] : saved) {
    if (flags & kMainViews) {
      Append(main, "Main", flags, views, lines);
    } else if (flags & kSubViews) {
      Append(sub, "Sub", flags, views, lines);
    }
  }

  ViewReplay replay;
  for (const tagZorUserInfo& user : senders) {
    ZOR_LOG_EACH(lines, "[%" PRIu64 "] RequestView cFlag[%u] cClientType[%u] hasVideo[%u]", user.uin, user.cFlag,
                 user.cClientType, user.HasVideo());
    const auto view = std::ranges::find(main.views, user.uin, &tagZorView::u64Uin);
    if (user.HasVideo() && view != main.views.end()) {
      replay.main.flags = main.flags;
      replay.main.views.push_back(*view);
      ZOR_LOG_EACH(lines, "Redirect Room Need request main view Uin[%" PRIu64 "]", user.uin);
    }

    const unsigned sub_video = (user.cFlag & kSubVideoMask) >> std::countr_zero(kSubVideoMask);
    ZOR_LOG_EACH(lines, "Redirect Room  cFlag[%u]", sub_video);
    if (sub_video != 0 && sub.flags != 0) {
      replay.sub_flags = sub.flags;
      ZOR_LOG_EACH(lines, "Redirect Room Need request sub view Uin[%" PRIu64 "]", user.uin);
    }
  }
  return replay;
}

}  // namespace veltro
