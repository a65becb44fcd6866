#pragma once

#include <veltro/av/video_device.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/log_repeats.h"
#include "client/device/device_host.h"
#include "client/device/device_impl.h"
#include "client/device/picture_mailbox.h"
#include "client/device/report_period.h"
#include "zorsdk/videologic/video_render.h"

namespace veltro::av {

// Shows the host the pictures of the members in its render list. Main thread, but for the render's two operations,
// which run on media threads and touch only the media path, the preview wishes, the mailbox and is_enable_.
class AVRemoteVideoDeviceImpl final : public DeviceOf<AVRemoteVideoDevice>, public IAVVideoRender {
 public:
  explicit AVRemoteVideoDeviceImpl(AVDeviceMgrImpl& mgr);
  ~AVRemoteVideoDeviceImpl() override;

  int Enable(bool is_select) override;
  void Close() override { ClearRenderTinyIdList(); }

  // These keep the video logic's renders in step with the list. False without a room.
  bool AddRenderTinyId(uint64_t tiny_id);
  bool RemoveRenderTinyId(uint64_t tiny_id);
  void ClearRenderTinyIdList();
  int GetRenderTinyIdCount() const { return static_cast<int>(render_tiny_ids_.size()); }

  void CheckFormat(uint64_t tiny_id, VideoKind kind, bool& rgb24, tagSIZE& size, uint8_t flag) override;
  void DoRender(uint64_t tiny_id, VideoKind kind, ByteSpan picture, tagSIZE size, uint8_t flag,
                uint32_t src_type) override;

 private:
  struct RenderStat {
    uint64_t tiny_id = 0;
    int count = 0;  // of this period
  };

  bool IsRendered(uint64_t tiny_id) const;
  bool SetRender(uint64_t tiny_id, IAVVideoRender* render);
  void DoRenderInternal(uint64_t tiny_id);
  void Show(uint64_t tiny_id, PictureMailbox::Picture& picture);
  void CountPicture(uint64_t tiny_id);

  const CScopePtr<IMediaPath> path_;
  std::atomic<bool> is_enable_ = true;
  PictureMailbox mailbox_;
  std::vector<uint64_t> render_tiny_ids_;
  std::vector<RenderStat> render_stats_;
  ReportPeriod report_period_;
  // What a sender can make it say of each picture, by tiny id.
  LogRepeats unrendered_lines_;
  LogRepeats nameless_lines_;
  WeakOwner<AVRemoteVideoDeviceImpl> weak_{this};
};

}  // namespace veltro::av
