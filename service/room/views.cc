#include "service/room/views.h"

#include <utility>
#include <vector>

namespace veltro::service {
namespace {

constexpr uint32_t kCameraFlag = 1;
constexpr uint32_t kSecondStreamFlag = 2;
constexpr uint16_t kSmallWidth = 192;

}  // namespace

bool Views::Update(ByteSpan body) {
  CBIPackReader in(body);
  std::vector<std::pair<uint64_t, MediaKind>> views;
  in.GetRun<uint16_t>(views, [&](auto& view) {
    uint16_t width = 0;
    in.Getuint64(view.first);
    in.Skip(2);  // height
    in.Getuint16(width);
    in.Skip(1 + 4);
    view.second = width > kSmallWidth ? kBigVideo : kSmallVideo;
  });
  uint32_t flags = 0;
  in.Getuint32(flags);
  if (!in.ok()) return false;

  const Wishes wishes(views.begin(), views.end());
  if (flags & kCameraFlag) cameras_ = wishes;
  if (flags & kSecondStreamFlag) {
    second_streams_ = wishes;
    all_second_streams_ = wishes.empty() && !(flags & kCameraFlag);  // how a redirected member asks for them again
  }
  return true;
}

bool Views::Wants(const MediaBlock& block, const MediaSource& source, kl::TimePoint now) const {
  switch (block.kind) {
    case kBigVideo:
    case kSmallVideo: {
      // The other size serves while the wanted one is not being sent.
      const auto wish = cameras_.find(block.uin);
      return wish != cameras_.end() && (wish->second == block.kind || !source.IsSending(wish->second, now));
    }
    case kOtherVideo:
      return cameras_.contains(block.uin);
    case kSecondStream:
      return all_second_streams_ || second_streams_.contains(block.uin);
    default:
      return true;
  }
}

}  // namespace veltro::service
