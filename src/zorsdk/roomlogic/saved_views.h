// The view requests that a redirect repeats in the new room.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "base/log_repeats.h"
#include "zorsdk/records/user_info.h"
#include "zorsdk/records/view.h"

namespace veltro {

// Bits of a view request's flags.
inline constexpr uint32_t kMainViews = 0x1;
inline constexpr uint32_t kSubViews = 0x2;

// The views of the latest request made with each flags word.
using SavedViews = std::map<uint32_t, std::vector<tagZorView>>;

struct ViewRequest {
  uint32_t flags = 0;
  std::vector<tagZorView> views;

  bool operator==(const ViewRequest&) const = default;
};

struct ViewReplay {
  uint32_t sub_flags = 0;  // second streams are asked for by their flags alone; 0 when none is needed
  ViewRequest main;        // without views when none is needed

  bool operator==(const ViewReplay&) const = default;
};

// What is still worth asking for, now that `senders` are the members with video. Each redirect asks for them again, so
// the lines on each view and sender are told as `lines` tells of their values.
ViewReplay PlanViewReplay(const SavedViews& saved, std::span<const tagZorUserInfo> senders, LogRepeats& lines);

}  // namespace veltro
