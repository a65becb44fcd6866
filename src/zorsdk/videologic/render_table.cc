/*
 * Hands video frames to the render registered for their sender, and keeps the short indexes by
 * which senders are known. The table's mutex covers only the lookup; drawing runs under the lock
 * of the member's own unit, so a slow render holds up neither the table nor other members. A unit
 * is therefore always detached after the mutex is released.
 */
#include "zorsdk/videologic/render_table.h"

#include <algorithm>
#include <utility>

#include "keel/sync.h"
#include "zorsdk/videologic/frame_adapter.h"
#include "zorsdk/videologic/hw_video_helper.h"

namespace veltro {
namespace {

constexpr int32_t kMinRenderSide = 4;

// A size with no positive side comes back as zero by zero. Otherwise each side is clamped and
// rounded up to even: 0x301 becomes 4x302.
tagSIZE RoundWantedSize(tagSIZE wanted) {
  if (wanted.cx <= 0 && wanted.cy <= 0) return {};
  const auto round = [](int32_t side) { return (std::clamp(side, kMinRenderSide, kMaxVideoFrameSide) + 1) & ~1; };
  return {round(wanted.cx), round(wanted.cy)};
}

}  // namespace

// One member's render. Any thread. The lock is held for the whole of a frame, the render's calls included: that is what
// makes Detach wait.
class CRenderUint final : public CRefCountSafe {
 public:
  CRenderUint(uint64_t uin, VideoKind kind, IAVVideoRender* render) : uin_(uin), kind_(kind), render_(render) {}

  void Detach() {
    CKLAutolock lock(lock_);
    render_ = nullptr;
  }

  void Render(tagVideoFrame frame, uint8_t flag, uint32_t src_type, CIntelHwVideoHelper* hardware) {
    CKLAutolock lock(lock_);
    if (!render_) return;
    bool rgb24 = frame.format == kFrameRGB24;
    tagSIZE wanted = frame.size;
    // The render may call back into SetRender from here, and Detach then takes this lock again on
    // the same thread, so the lock must allow that.
    render_->CheckFormat(uin_, kind_, rgb24, wanted, flag);
    if (!render_) return;  // it has removed itself

    wanted = RoundWantedSize(wanted);
    if (hardware && !hardware->PostProcessFrame(adapter_.buffers(), wanted, frame)) return;
    if (const auto adapted = adapter_.Adapt(frame, wanted, rgb24)) {
      render_->DoRender(uin_, kind_, adapted->data, adapted->size, flag, src_type);
    }
  }

 private:
  const uint64_t uin_;
  const VideoKind kind_;
  CKLLock lock_;
  IAVVideoRender* render_;
  CFrameAdapter adapter_;
};

CRenderTable::CRenderTable(VideoKind kind, CIntelHwVideoHelper* hardware) : kind_(kind), hardware_(hardware) {}
CRenderTable::~CRenderTable() = default;

void CRenderTable::SetRender(uint64_t uin, IAVVideoRender* render) {
  std::unique_lock lock(mutex_);
  const auto previous = units_.extract(uin);
  std::erase(unwatched_, uin);
  if (render) {
    indexes_.Add(uin);
    units_[uin] = MakeRef<CRenderUint>(uin, kind_, render);
  } else {
    indexes_.Remove(uin);
  }
  lock.unlock();
  // Detach waits for a frame being drawn, whose render may itself need the table; waiting with the
  // mutex held could deadlock.
  if (previous) previous.mapped()->Detach();
}

void CRenderTable::Clear() {
  std::unique_lock lock(mutex_);
  indexes_.Clear();
  unwatched_.clear();
  const Units removed = std::exchange(units_, {});
  lock.unlock();
  for (const auto& [uin, unit] : removed) unit->Detach();
}

uint32_t CRenderTable::AdmitSender(uint64_t uin) {
  std::lock_guard lock(mutex_);
  if (const uint32_t index = indexes_.Find(uin)) return index;
  // Senders without a render are limited in number, and the oldest gives up its index to a new
  // one. Those with a render aren't in this queue, so they keep theirs.
  if (unwatched_.size() == kMaxUnwatchedSenders) {
    indexes_.Remove(unwatched_.front());
    unwatched_.pop_front();
  }
  unwatched_.push_back(uin);
  return indexes_.Add(uin);
}

void CRenderTable::Render(uint64_t uin, const tagVideoFrame& frame, uint8_t flag, uint32_t src_type) {
  if (!frame.IsComplete()) return;
  std::unique_lock lock(mutex_);
  const auto entry = units_.find(uin);
  if (entry == units_.end()) return;
  // The reference keeps the unit alive once the mutex is gone; if it is detached in between, its
  // Render finds no render and returns.
  const CScopePtr<CRenderUint> unit = entry->second;
  lock.unlock();
  unit->Render(frame, flag, src_type, hardware_);
}

// True means that the index is known and a frame came, not that it was drawn.
bool CRenderTable::RenderDecoded(uint32_t index, const std::optional<tagVideoFrame>& frame, uint8_t flag,
                                 uint32_t src_type) {
  const uint64_t uin = indexes_.GetUin(index);
  if (uin == 0 || !frame) return false;
  Render(uin, *frame, flag, src_type);
  return true;
}

}  // namespace veltro
