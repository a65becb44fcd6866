#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "keel/ref_count.h"
#include "zorsdk/videologic/stream_index_table.h"
#include "zorsdk/videologic/video_frame.h"
#include "zorsdk/videologic/video_render.h"

namespace veltro {

class CIntelHwVideoHelper;
class CRenderUint;

// The renders of one kind of stream, with their members' stream indexes. Any thread, a render's own calls included. The
// lock guards the members below it and is never held together with that of a unit.
class CRenderTable {
 public:
  static constexpr size_t kMaxUnwatchedSenders = 32;

  // `hardware`, if any, sees NV12 frames first, and outlives this object.
  explicit CRenderTable(VideoKind kind, CIntelHwVideoHelper* hardware = nullptr);
  ~CRenderTable();

  // Both return once no other thread is in a call of a render that they replace or remove.
  void SetRender(uint64_t uin, IAVVideoRender* render);
  void Clear();

  // Drops the frame when the member has no render, or it cannot be made what the render wants.
  void Render(uint64_t uin, const tagVideoFrame& frame, uint8_t flag, uint32_t src_type);
  // The same for a frame of the media engine. False when it is malformed, or its index is nobody's.
  bool RenderDecoded(uint32_t index, const std::optional<tagVideoFrame>& frame, uint8_t flag, uint32_t src_type);

  // The index for a member's blocks, also if it has no render. Beyond kMaxUnwatchedSenders of those, the one that came
  // first loses its index. `uin` is not 0.
  uint32_t AdmitSender(uint64_t uin);
  const CStreamIndexTable& indexes() const { return indexes_; }

 private:
  using Units = std::map<uint64_t, CScopePtr<CRenderUint>>;

  const VideoKind kind_;
  CIntelHwVideoHelper* const hardware_;
  CStreamIndexTable indexes_;
  std::mutex mutex_;
  Units units_;
  std::deque<uint64_t> unwatched_;  // who has an index but no render, in the order of their coming
};

}  // namespace veltro
